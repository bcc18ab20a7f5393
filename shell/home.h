// The program's home directory, which stands in for the directory of the program file.
//
// It is home_from_environment() of screen/files.h: $MARLUNE_HOME when set, else
// $XDG_DATA_HOME/marlune, else ~/.local/share/marlune. Opening
// the home makes it when missing, changes into it (all relative names refer to it from then on),
// locks it so that a second Marlune refuses to start on it, and copies the help pages shipped
// with the program (DYKHELP/*.HLP of the data directory, shell/data_dir.h) into it when it has
// none.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "screen/files.h"

namespace marlune {

class home_session {
  public:
    home_session() = default;
    home_session(const home_session&) = delete;
    home_session& operator=(const home_session&) = delete;
    ~home_session();
    // False, with a message for stderr in why, when the home cannot be used or is in use.
    bool open(const std::string& dir, std::string& why);
    // Whether the home is new: open made the directory, or found it without settings (USER.DAT)
    // and without any table (*.DB); start-up fills a new home with the sample data.
    bool created() const { return created_; }

  private:
    int lock_fd_ = -1;
    bool created_ = false;
};

}  // namespace marlune
