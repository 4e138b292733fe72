// The driver messages that need no instance, answered alike by LSC1's driver and by the test
// codec, which answers them as the product does.
#pragma once

#include <windows.h>

// True, with the answer in `answer`, for loading, enabling, installing and the question of a
// configuration dialog; false for any other message, which the driver answers itself.
bool Lsc1AnswerDriverMessage(UINT msg, LRESULT *answer);
