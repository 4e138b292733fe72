// Answers the compressor chooser of a server that a benchmark script started itself:
// selects the item with the text given and presses OK. Exit code 0 when it did.
//   answer_chooser CHOOSER_ITEM [MILLISECONDS]
#include "systest.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: answer_chooser CHOOSER_ITEM [MILLISECONDS]\n");
        return 2;
    }
    DWORD wait = argc > 2 ? static_cast<DWORD>(atoi(argv[2])) : 15000;
    if (AnswerCompressorChooser(0, argv[1], wait))
        return 0;
    fprintf(stderr, "answer_chooser: no chooser, or no item \"%s\" in it\n", argv[1]);
    return 1;
}
