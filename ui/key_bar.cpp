#include "ui/key_bar.h"

#include "screen/window.h"
#include "ui/program.h"

window* open_key_bar() {
    const colour_attrs& a = program;
    window* bar = wn_open(1000, 24 + program.extra_rows, 0, 80, 1, a.attr_bar, a.attr_bar, 0, 0, 0);
    wn_putca(bar, 0, 0, '1', a.attr_keynum);
    for (int k = 2; k <= 9; ++k) {
        wn_putca(bar, 0, 8 * k - 9, ' ', a.attr_keynum);
        wn_putca(bar, 0, 8 * k - 8, static_cast<char>('0' + k), a.attr_keynum);
    }
    wn_putsa(bar, 0, 71, " 10", a.attr_keynum);
    return bar;
}

window* open_key_bar(std::span<const key_bar_label> layout) {
    window* bar = open_key_bar();
    set_key_labels(bar, layout);
    return bar;
}

int key_label_column(int fkey) {
    return fkey == 10 ? 74 : 8 * fkey - 7;
}

void set_key_label(window* bar, int fkey, std::string_view label) {
    std::string six(label.substr(0, 6));
    six.resize(6, ' ');
    wn_putsa(bar, 0, key_label_column(fkey), six, program.attr_bar);
}

void set_key_label(int fkey, std::string_view label) {
    set_key_label(program.key_bar, fkey, label);
}

void set_key_labels(window* bar, std::span<const key_bar_label> layout) {
    for (const key_bar_label& label : layout)
        set_key_label(bar, label.fkey, label.label);
}

void set_key_labels(std::span<const key_bar_label> layout) {
    set_key_labels(program.key_bar, layout);
}
