// Admitting one more viewer against the limit.
#include "viewerlimit.h"

#include "state.h"

bool CountViewer()
{
    if (++g_server.clientCount > MAX_VIEWERS) {
        --g_server.clientCount;
        return false;
    }
    return true;
}
