#include "support/prompts.h"

#include "host/host_console.h"
#include "host/host_keys.h"

bool ask_yes_no() {
    for (;;) {
        int key = key_read();
        if (key == KEY_END_OF_INPUT) {
            con_printf("%c\n", 'n');  // no more input can come: that is a no
            return false;
        }
        if (key == 0) {
            key_read();  // an extended key's second code answers nothing
            continue;
        }
        if (key == 'y' || key == 'j' || key == 'n') {
            con_printf("%c\n", key);
            con_flush();  // the answer is out before anything acts on it
            return key != 'n';
        }
    }
}
