/*
 * Sends text to a printer port one byte at a time and turns a failing status into a dialogue with
 * the operator. printer_send retries through send_byte and hands a status that is still bad to
 * judge_port, whose answer decides between trying the same byte again and giving up. printer_codes
 * stands apart: it only prepares the bytes of a control code for a later send.
 */
#include "print/printer.h"

#include "screen/printer_port.h"
#include "ui/prompts.h"
#include "ui/texts.h"

namespace marlune {

namespace {

constexpr uint8_t k_io_error = 0x08;
constexpr uint8_t k_selected = 0x10;
constexpr uint8_t k_out_of_paper = 0x20;
constexpr uint8_t k_not_busy = 0x80;
constexpr int k_sends = 6;
// Five digits keep the number at 99999 or less, so the sum cannot overflow a 32-bit unsigned.
constexpr size_t k_max_digits = 5;
constexpr char k_stops[] = "Printer fejl. Stopper udprint";

// The judgement, and when it fails the target's own reason.
bool judge_port(int port, uint8_t status) {
    // judge_status has already shown its own box or question by the time the port's reason
    // appears.
    if (judge_status(status)) return true;
    std::string why = printer_port_failure(port);
    if (!why.empty()) show_message(why, k_press_key);
    return false;
}

uint8_t send_byte(int port, uint8_t byte, bool control) {
    uint8_t status = 0;
    for (int i = 0; i < k_sends; ++i) {
        status = printer_port_put(port, byte, control);
        if (status & k_selected) break;
    }
    return status;
}

}  // namespace

bool judge_status(uint8_t s) {
    if (s & k_selected) return true;
    const bool busy = !(s & k_not_busy);
    // This test must precede the next one, which would also match a status with the I/O error bit
    // set.
    if ((s & k_out_of_paper) && (s & k_io_error) && busy)
        return ask_yes_no("Isæt papir og forsæt?"_dk, " Ingen Papir ") == 1;
    if ((s & k_out_of_paper) && busy) {
        show_message(k_stops, " I/O fejl ");
    } else if (busy) {
        show_message(k_stops, " Printer er OFF LINE ");
    } else {
        show_message(k_stops, " Printer Slukket/Fejl ");
    }
    return false;
}

bool printer_ready(int port) {
    return judge_port(port, printer_port_status(port));
}

bool printer_send(int port, std::string_view text, bool control) {
    for (char ch : text) {
        const uint8_t byte = static_cast<uint8_t>(ch);
        // Each yes to the paper question gives the same byte another round of sends; bytes already
        // taken are not repeated. An empty text returns true without touching the port.
        for (;;) {
            uint8_t status = send_byte(port, byte, control);
            if (status & k_selected) break;
            if (!judge_port(port, status)) return false;
        }
    }
    return true;
}

// "1234567" splits into 12345 and 67: the low byte of 12345 is 0x39 and 67 is 0x43, so two bytes
// result.
void printer_codes(std::string_view code_text, std::string& destination) {
    destination.clear();
    unsigned number = 0;
    size_t digits = 0;
    auto end_number = [&] {
        // A byte 0 would end the text: it is not sent.
        if (digits > 0 && (number & 0xFF) != 0) destination += static_cast<char>(number & 0xFF);
        number = 0;
        digits = 0;
    };
    for (char ch : code_text) {
        if (ch >= '0' && ch <= '9' && digits < k_max_digits) {
            number = number * 10 + static_cast<unsigned>(ch - '0');
            ++digits;
        } else {
            end_number();
            // A digit past the fifth starts the next number.
            if (ch >= '0' && ch <= '9') {
                number = static_cast<unsigned>(ch - '0');
                digits = 1;
            }
        }
    }
    // Closes a number that runs to the end of the text; after a trailing separator digits is 0 and
    // nothing is added.
    end_number();
}

}  // namespace marlune
