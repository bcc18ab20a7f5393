// What the fuzz entries share: a scratch directory of this process's own, and
// the outcome of one input with the oracle's findings.
//
// The oracle: a file (or table) that passes its check before the operations
// passes it after every operation that reported success. Once an operation
// fails, the files may hold a half-made change and are not judged any more.
// The libFuzzer targets stop on a broken promise; the corpus replay tests
// report it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace marlune {

namespace fuzz {

struct outcome {
    bool opened = false;              // the files were opened (not refused)
    bool sound_before = false;        // they passed their check before any operation
    std::vector<std::string> broken;  // promises broken: the operation and the faults found
};

inline const std::string& scratch_path() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::filesystem::path path = tmp && *tmp ? tmp : "/tmp";
        path /= std::string("marlune_fuzz_").append(std::to_string(getpid()));
        return path.string();
    }();
    return dir;
}

// Removes the scratch directory and what is left in it (the replay tests do
// after each corpus, and every process at its exit, so nothing stays behind).
inline void remove_scratch_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_path(), ignored);
}

// $TMPDIR (else /tmp) / marlune_fuzz_PID, made when missing (also after
// remove_scratch_dir).
inline const std::string& scratch_dir() {
    // The path is made before the exit handler is registered, so that it is
    // destroyed after the handler has run.
    static const bool removed_at_exit =
        !scratch_path().empty() && std::atexit(remove_scratch_dir) == 0;
    (void)removed_at_exit;
    std::error_code ignored;
    std::filesystem::create_directories(scratch_path(), ignored);
    return scratch_path();
}

inline void write_file(const std::string& path, const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

// A line for each fault, after the operation that left them.
inline std::string broken_promise(const char* operation, const std::vector<std::string>& faults) {
    std::string text = std::string(operation) + " reported success but left:";
    for (const std::string& fault : faults)
        text += "\n  " + fault;
    return text;
}

// Judges the files after each operation. check(faults) fills in the faults it
// finds and returns true when there are none.
class oracle {
  public:
    explicit oracle(outcome& result) : result_(result), judging_(result.sound_before) {}

    template <class Check>
    // done: whether the operation says it succeeded (only then its promise is judged).
    void after(const char* operation, bool done, Check check) {
        if (!judging_) return;
        judging_ = done;
        if (!judging_) return;
        std::vector<std::string> faults;
        if (check(faults)) return;
        result_.broken.push_back(broken_promise(operation, faults));
        judging_ = false;
    }

  private:
    outcome& result_;
    bool judging_;
};

// For the libFuzzer targets: a broken promise is a finding.
inline void stop_on_broken_promise(const outcome& result) {
    if (result.broken.empty()) return;
    for (const std::string& line : result.broken)
        std::fprintf(stderr, "%s\n", line.c_str());
    std::abort();
}

}  // namespace fuzz

}  // namespace marlune
