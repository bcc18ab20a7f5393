/*
 * Checks the order in which home_from_environment() consults three environment variables, running
 * each row of a table under a scope object that restores the caller's values at the end.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "screen/files.h"

namespace marlune {

namespace {

// Sets the three variables for one case and puts back what was there.
class environment_scope {
  public:
    environment_scope() {
        for (int i = 0; i < 3; ++i)
            if (const char* v = std::getenv(k_names[i])) saved_[i] = v;
    }
    ~environment_scope() {
        for (int i = 0; i < 3; ++i)
            set(i, saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    // Null removes the variable, so a row can tell unset from set but empty.
    static void set(int i, const char* value) {
        if (value)
            setenv(k_names[i], value, 1);
        else
            unsetenv(k_names[i]);
    }
    static constexpr const char* k_names[3] = {"MARLUNE_HOME", "XDG_DATA_HOME", "HOME"};

  private:
    // Copies, because a later setenv or unsetenv may invalidate the pointer getenv gave; nullopt
    // marks a variable that was unset.
    std::optional<std::string> saved_[3];
};

struct home_case {
    const char* marlune_home;
    const char* xdg_data_home;
    const char* home;
    const char* expected;
};

TEST(HomeDirectory, FromTheEnvironment) {
    environment_scope scope;
    // Empty counts as unset: in the second row "" gives way to "/x", which gains "/marlune". With
    // all three unset the path starts at ".".
    const home_case cases[] = {
        {"/m", "/x", "/h", "/m"},
        {"", "/x", "/h", "/x/marlune"},
        {nullptr, "/x", "/h", "/x/marlune"},
        {nullptr, "", "/h", "/h/.local/share/marlune"},
        {nullptr, nullptr, "/h", "/h/.local/share/marlune"},
        {nullptr, nullptr, nullptr, "./.local/share/marlune"},
    };
    for (const home_case& c : cases) {
        // All three are written on every pass, so no value leaks in from the row before.
        environment_scope::set(0, c.marlune_home);
        environment_scope::set(1, c.xdg_data_home);
        environment_scope::set(2, c.home);
        EXPECT_EQ(home_from_environment(), c.expected);
    }
}

}  // namespace

}  // namespace marlune
