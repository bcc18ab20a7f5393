#include "shell/program.h"

program_state program;
loop_state loop;

void upcase_dk(std::string& text, size_t limit) {
    size_t n = limit == 0 || limit > text.size() ? text.size() : limit;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case 0x86:
                c = 0x8F;
                break;  // å
            case 0x91:
                c = 0x92;
                break;  // æ
            case 0x9B:
                c = 0x9D;
                break;  // ø
            case 0x81:
                c = 0x9A;
                break;  // ü
            case 0x84:
                c = 0x8E;
                break;  // ä
            case 0x94:
                c = 0x99;
                break;  // ö
            default:
                if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        }
        text[i] = static_cast<char>(c);
    }
}
