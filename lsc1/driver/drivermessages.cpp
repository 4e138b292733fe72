// The answers that every driver message needing no instance gets.
#include "drivermessages.h"

#include <mmsystem.h>

// DRV_QUERYCONFIGURE answers that there is no dialog for the driver as a whole: the settings
// belong to each instance, through ICM_CONFIGURE.
bool Lsc1AnswerDriverMessage(UINT msg, LRESULT *answer)
{
    switch (msg) {
        case DRV_LOAD:
        case DRV_FREE:
        case DRV_ENABLE:
        case DRV_DISABLE: *answer = 1; return true;
        case DRV_INSTALL:
        case DRV_REMOVE: *answer = DRV_OK; return true;
        case DRV_QUERYCONFIGURE: *answer = 0; return true;
        default: return false;
    }
}
