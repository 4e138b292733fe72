// Admitting one more viewer against the limit, and letting it go.
#include "viewerlimit.h"

#include "state.h"

bool CountViewerIn()
{
    if (++g_server.clientCount > MAX_VIEWERS) {
        CountViewerOut();
        return false;
    }
    return true;
}

void CountViewerOut()
{
    --g_server.clientCount;
}
