// A screen and headless input without the program around them, for testing one dialog or one
// input routine of the UI core by itself (no click map: only the key bar row is read by wait_key).
#pragma once

#include <gtest/gtest.h>

#include "screen/bios.h"
#include "screen/headless.h"
#include "screen/video.h"
#include "screen/window.h"
#include "tables/tables.h"
#include "ui/program.h"
#include "ui/prompts.h"

namespace marlune {

struct bare_screen {
    headless_backend backend;
    explicit bare_screen(bool mouse = true, int extra_rows = 0, headless_backend::options opts = {})
        : backend((opts.mouse = mouse, opts)) {
        while (wn_open_count() > 0)
            wn_close(wn_top());
        program() = program_state{};
        table_layer() = table_layer_state{};
        program().extra_rows = extra_rows;
        program().set_colours(k_colour_attrs);
        program().mouse_present = mouse ? 1 : 0;
        wn_screen_size(25 + extra_rows, 80);
        screen_attach(&backend);
    }
    ~bare_screen() {
        prompts_reset();
        while (wn_open_count() > 0)
            wn_close(wn_top());
        screen_attach(nullptr);
    }
    const virtual_screen& screen() const { return video(); }
};

}  // namespace marlune
