// Resource identifiers of lsc1.dll: dialogs from 100, controls from 1000.
#pragma once

#define IDD_LSC1_SETTINGS 100

#define IDC_LSC1_LEVEL 1000
