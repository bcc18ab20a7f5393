// Installing and packaging, driven as a user would: cmake --install into a staging directory,
// the man pages through man -l, the bash completion sourced into bash, and the Debian package
// built with cpack, read with dpkg-deb and unpacked into a scratch root to run the programs
// from there. Each program says on --help where its help pages and sample data come from.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "map/netcdf_library.h"
#include "screen/cups_library.h"
#include "screen/icu_library.h"
#include "screen/pdf_library.h"
#include "tools/expat_library.h"

namespace marlune {

namespace {

namespace fs = std::filesystem;

const std::string k_build = MARLUNE_BINARY_DIR;
const std::string k_source = MARLUNE_SOURCE_DIR;

std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A shell command's standard output and error, and its exit status.
struct ran {
    std::string out;
    int status = -1;
};
ran run(const std::string& command) {
    ran r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        r.out.append(buf, n);
    int rc = pclose(p);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The names of the regular files in a folder of the source tree.
std::set<std::string> source_files(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(k_source + "/" + folder))
        if (e.is_regular_file()) names.insert(e.path().filename().string());
    return names;
}

// The command names of marlunedb's usage: its lines "  NAME ARGUMENTS".
std::vector<std::string> marlunedb_commands(const std::string& program) {
    std::vector<std::string> names;
    static const std::regex command_line("^  ([a-z]+)( .*)?$");
    for (const std::string& line : lines_of(run(quote(program) + " --help").out)) {
        std::smatch m;
        if (std::regex_match(line, m, command_line)) names.push_back(m[1]);
    }
    return names;
}

// The data directory a program names on --help.
std::string data_dir_of(const std::string& program, const std::string& env = "") {
    const std::string out = run(env + " " + quote(program) + " --help").out;
    const std::string lead = "Help pages and sample data come from ";
    size_t at = out.find(lead);
    if (at == std::string::npos) return "(not named: " + out + ")";
    at += lead.size();
    return out.substr(at, out.find(".\n", at) - at);
}

std::string configured_prefix() {
    std::ifstream cache(k_build + "/CMakeCache.txt");
    const std::string key = "CMAKE_INSTALL_PREFIX:PATH=";
    for (std::string line; std::getline(cache, line);)
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    return {};
}

class install_test : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/marlune_install_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Installs the build tree into DESTDIR=stage with the prefix /opt/marlune: the prefix's path.
    fs::path install_staged() {
        const fs::path stage = dir / "stage";
        ran r = run("DESTDIR=" + quote(stage.string()) + " cmake --install " + quote(k_build) +
                    " --prefix /opt/marlune");
        EXPECT_EQ(r.status, 0) << r.out;
        return stage / "opt/marlune";
    }
};

TEST_F(install_test, AnInstallPutsTheProgramsTheirDataPagesAndCompletionUnderThePrefix) {
    const fs::path prefix = install_staged();
    for (const char* program : {"bin/marlune", "bin/marlunedb"})
        EXPECT_EQ(access((prefix / program).c_str(), X_OK), 0) << program;
    for (const std::string& page : source_files("DYKHELP"))
        EXPECT_TRUE(fs::is_regular_file(prefix / "share/marlune/DYKHELP" / page)) << page;
    for (const std::string& sample : source_files("share/sample"))
        EXPECT_TRUE(fs::is_regular_file(prefix / "share/marlune/sample" / sample)) << sample;
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/bash-completion/completions/marlunedb"));

    // Each man page renders, names its program and is compressed as Debian keeps them.
    for (const char* name : {"marlune", "marlunedb"}) {
        SCOPED_TRACE(name);
        const fs::path page = prefix / "share/man/man1" / (std::string(name) + ".1.gz");
        ASSERT_TRUE(fs::is_regular_file(page));
        ran shown = run("MANWIDTH=100 man --warnings -l " + quote(page.string()));
        EXPECT_EQ(shown.status, 0) << shown.out;
        EXPECT_NE(shown.out.find("NAME\n       " + std::string(name) + " - "), std::string::npos)
            << shown.out;
        EXPECT_EQ(shown.out.find("warning"), std::string::npos) << shown.out;
    }
}

TEST_F(install_test, TheManPagesDocumentEveryCommandAndEveryVariableTheProgramsRead) {
    const fs::path prefix = install_staged();
    auto shown = [&](const char* name) {
        return run("MANWIDTH=200 man -l " +
                   quote((prefix / "share/man/man1" / (std::string(name) + ".1.gz")).string()))
            .out;
    };
    const std::string marlune_page = shown("marlune");
    const std::string marlunedb_page = shown("marlunedb");
    // Every command of marlunedb's usage has an entry of its own: a line that starts with it.
    const std::vector<std::string> commands = marlunedb_commands(k_build + "/marlunedb");
    ASSERT_GE(commands.size(), 10u);
    for (const std::string& command : commands)
        EXPECT_NE(marlunedb_page.find("\n       " + command + " "), std::string::npos) << command;
    // Every MARLUNE_ variable that the programs' sources read is in one of the pages.
    static const std::regex read_variable("getenv\\(\"(MARLUNE_[A-Z0-9_]+)\"\\)");
    std::set<std::string> variables;
    for (const char* folder : {"app", "common", "edit", "geo", "map", "print", "screen", "setup",
                               "shell", "store", "tables", "text", "tools", "transfer", "ui"}) {
        if (!fs::is_directory(k_source + "/" + folder)) continue;
        for (const auto& e : fs::recursive_directory_iterator(k_source + "/" + folder)) {
            if (!e.is_regular_file()) continue;
            std::ifstream in(e.path());
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            for (std::sregex_iterator m(text.begin(), text.end(), read_variable), end; m != end;
                 ++m)
                variables.insert((*m)[1]);
        }
    }
    ASSERT_TRUE(variables.count("MARLUNE_HOME")) << "the source scan found nothing";
    for (const std::string& variable : variables)
        EXPECT_NE((marlune_page + marlunedb_page).find(variable), std::string::npos) << variable;
}

TEST_F(install_test, EachPlaceOfTheProgramFindsItsOwnDataDirectory) {
    const fs::path prefix = install_staged();
    // The program alone, copied where no data lies beside it: the directory fixed at configure
    // time.
    const fs::path lone = dir / "lone/bin/marlune";
    fs::create_directories(lone.parent_path());
    fs::copy_file(k_build + "/marlune", lone);
    struct place_case {
        const char* name;
        std::string program;
        std::string env;
        std::string data_dir;
    };
    const std::vector<place_case> cases = {
        {"the build tree", k_build + "/marlune", "", k_build + "/share/marlune"},
        {"an installed tree moved elsewhere", (prefix / "bin/marlune").string(), "",
         (prefix / "share/marlune").string()},
        {"a program without data beside it", lone.string(), "",
         configured_prefix() + "/share/marlune"},
        {"MARLUNE_DATA_DIR", k_build + "/marlune", "MARLUNE_DATA_DIR=/srv/marlune-data",
         "/srv/marlune-data"},
        {"an empty MARLUNE_DATA_DIR", (prefix / "bin/marlune").string(),
         "MARLUNE_DATA_DIR=", (prefix / "share/marlune").string()},
    };
    for (const place_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(data_dir_of(c.program, "env " + (c.env.empty() ? "-u MARLUNE_DATA_DIR" : c.env)),
                  c.data_dir);
    }
    // The build tree's copy is whole.
    for (const std::string& page : source_files("DYKHELP"))
        EXPECT_TRUE(fs::is_regular_file(k_build + "/share/marlune/DYKHELP/" + page)) << page;
}

TEST_F(install_test, TheCompletionOffersCommandsTablesFormatsAndOptions) {
    const fs::path prefix = install_staged();
    const std::string marlunedb = (prefix / "bin/marlunedb").string();
    const fs::path tables = dir / "tabeller";
    const fs::path home = dir / "hjem";
    fs::create_directories(tables);
    fs::create_directories(home);
    ASSERT_EQ(run(quote(marlunedb) + " -C " + quote(tables.string()) + " init").status, 0);
    ASSERT_EQ(run(quote(marlunedb) + " -C " + quote(home.string()) + " create EGNE navn").status,
              0);
    const std::string script = (prefix / "share/bash-completion/completions/marlunedb").string();
    struct completion_case {
        std::vector<std::string> words;  // the last one is being completed
        std::string offered;             // sorted, one blank between
    };
    const std::string C = tables.string();
    const std::vector<completion_case> cases = {
        {{"d"}, "define delete dump duplicates"},
        {{"ex"}, "export"},
        {{"-C", C, "o"}, "optimise"},
        {{"-C", C, "list", "F"}, "FULLHAVN FULLINFO FULLOBJK"},
        {{"list", ""}, "EGNE"},  // the home's tables without -C
        {{"copy", ""}, "EGNE"},
        {{"near", ""}, "harbours info sites"},
        {{"-C", C, "import", ""}, "FULLHAVN FULLINFO FULLOBJK harbours info sites"},
        {{"export", "sites", "--format", ""}, "csv gpx kml"},
        {{"import", "sites", "--format", ""}, "csv gpx kml"},
        {{"near", "sites", "55:30,50N", "12:15,00E", "100", "--unit", ""}, "m nm"},
        {{"export", "sites", "--"}, "--format --near --types"},
    };
    for (const completion_case& c : cases) {
        std::string words = quote(marlunedb);
        for (const std::string& w : c.words)
            words.append(" ").append(quote(w));
        SCOPED_TRACE(words);
        const std::string program = "source " + quote(script) + "; COMP_WORDS=(" + words +
                                    "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _marlunedb; "
                                    "printf '%s\\n' \"${COMPREPLY[@]}\" | sort | paste -sd' '";
        ran r = run("env MARLUNE_HOME=" + quote(home.string()) + " bash --norc --noprofile -c " +
                    quote(program));
        EXPECT_EQ(r.status, 0);
        std::string offered = r.out;
        while (!offered.empty() && offered.back() == '\n')
            offered.pop_back();
        EXPECT_EQ(offered, c.offered);
    }
    // The script names its function for marlunedb.
    EXPECT_NE(run("bash --norc -c " + quote("source " + quote(script) + "; complete -p marlunedb"))
                  .out.find("-F _marlunedb marlunedb"),
              std::string::npos);
}

// The package: built by cpack from this build tree into a directory of its own.
TEST_F(install_test, ThePackageDeclaresItsDependenciesHoldsTheFilesAndRunsFromAScratchRoot) {
    const fs::path out = dir / "package";
    ran built = run("cpack -G DEB -B " + quote(out.string()) + " --config " +
                    quote(k_build + "/CPackConfig.cmake"));
    ASSERT_EQ(built.status, 0) << built.out;
    fs::path deb;
    for (const auto& e : fs::directory_iterator(out))
        if (e.path().extension() == ".deb") deb = e.path();
    ASSERT_FALSE(deb.empty()) << built.out;

    // The control fields: the version the program gives, and a dependency on the package of
    // every shared library the programs load, on the font of the PDF printouts, and on each
    // library that the programs load only when a feature first needs it.
    const std::string info = run("dpkg-deb --info " + quote(deb.string())).out;
    auto field = [&](const std::string& name) {
        size_t at = info.find("\n " + name + ": ");
        if (at == std::string::npos) return std::string();
        at += name.size() + 4;
        return info.substr(at, info.find('\n', at) - at);
    };
    EXPECT_EQ(field("Package"), "marlune");
    const std::string version = run(quote(k_build + "/marlune") + " --version").out;
    EXPECT_EQ("marlune " + field("Version") + "\n", version);
    const std::string depends = field("Depends");
    EXPECT_NE(depends.find("fonts-dejavu-core"), std::string::npos) << depends;
    std::set<std::string> library_packages;
    // The package that ships a library file, by the path dpkg knows it by (/lib or /usr/lib).
    auto package_of = [&](const std::string& file) {
        const fs::path real = fs::canonical(file);
        std::string owner;
        for (const fs::path& known : {fs::path(file).parent_path() / real.filename(), real}) {
            owner = run("dpkg -S " + quote(known.string())).out;
            if (owner.find(": /") != std::string::npos) break;
        }
        EXPECT_NE(owner.find(": /"), std::string::npos) << file << ": " << owner;
        return owner.substr(0, owner.find(':'));
    };
    // The libraries loaded on first need, where the loader's cache finds them.
    const std::string cache = run("/sbin/ldconfig -p").out;
    for (const char* soname :
         {k_cups_library, k_netcdf_library, k_fontconfig_library, k_cairo_library,
          k_icu_common_library, k_icu_i18n_library, k_expat_library}) {
        static const std::regex cached_line(R"(^\s*(\S+) \([^)]*\) => (/\S+)$)");
        std::string file;
        for (const std::string& line : lines_of(cache)) {
            std::smatch m;
            if (file.empty() && std::regex_match(line, m, cached_line) && m[1] == soname)
                file = m[2];
        }
        ASSERT_FALSE(file.empty()) << soname << " is not in the loader's cache";
        library_packages.insert(package_of(file));
    }
    for (const char* program : {"marlune", "marlunedb"}) {
        const std::string path = k_build + "/" + program;
        std::set<std::string> needed;
        static const std::regex needed_line(R"(\(NEEDED\).*\[(.*)\])");
        for (const std::string& line : lines_of(run("readelf -d " + quote(path)).out)) {
            std::smatch m;
            if (std::regex_search(line, m, needed_line)) needed.insert(m[1]);
        }
        ASSERT_FALSE(needed.empty()) << program;
        // Where each library the program itself names is loaded from, and the package of that.
        for (const std::string& line : lines_of(run("ldd " + quote(path)).out)) {
            const size_t arrow = line.find(" => /");
            if (arrow == std::string::npos) continue;
            std::string soname = line.substr(0, arrow);
            soname.erase(0, soname.find_first_not_of(" \t"));
            if (!needed.count(soname)) continue;
            const std::string file = line.substr(arrow + 4, line.find(" (", arrow) - arrow - 4);
            library_packages.insert(package_of(file));
        }
    }
    ASSERT_FALSE(library_packages.empty());
    // Each a whole entry of the list, with or without a version: libicu72, not libicu72-dev.
    std::set<std::string> declared;
    for (size_t at = 0; at < depends.size();) {
        const size_t end = std::min(depends.find(',', at), depends.size());
        std::string entry = depends.substr(at, end - at);
        entry.erase(0, entry.find_first_not_of(' '));
        declared.insert(entry.substr(0, entry.find(' ')));
        at = end + 1;
    }
    for (const std::string& package : library_packages)
        EXPECT_TRUE(declared.count(package)) << package << " in " << depends;

    // The contents: the programs, every help page and sample file, the pages and completion.
    const std::string prefix = configured_prefix();
    const std::string contents = run("dpkg-deb --contents " + quote(deb.string())).out;
    std::vector<std::string> wanted = {
        "/bin/marlune", "/bin/marlunedb", "/share/man/man1/marlune.1.gz",
        "/share/man/man1/marlunedb.1.gz", "/share/bash-completion/completions/marlunedb"};
    for (const std::string& page : source_files("DYKHELP"))
        wanted.push_back("/share/marlune/DYKHELP/" + page);
    for (const std::string& sample : source_files("share/sample"))
        wanted.push_back("/share/marlune/sample/" + sample);
    for (const std::string& file : wanted)
        EXPECT_NE(contents.find(" ." + prefix + file + "\n"), std::string::npos) << file;

    // Unpacked into a scratch root, the programs start from there and find their data there.
    const fs::path root = dir / "root";
    ran unpacked = run("dpkg-deb -x " + quote(deb.string()) + " " + quote(root.string()));
    ASSERT_EQ(unpacked.status, 0) << unpacked.out;
    const std::string bin = (root / prefix.substr(1) / "bin").string();
    ran marlune_version = run(quote(bin + "/marlune") + " --version");
    EXPECT_EQ(marlune_version.status, 0);
    EXPECT_EQ(marlune_version.out, version);
    EXPECT_EQ(data_dir_of(bin + "/marlune", "env -u MARLUNE_DATA_DIR"),
              (root / prefix.substr(1) / "share/marlune").string());
    // marlunedb --help answers with its usage (the commands of the build tree's program).
    ran help = run(quote(bin + "/marlunedb") + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: marlunedb"), std::string::npos) << help.out;
    EXPECT_EQ(marlunedb_commands(bin + "/marlunedb"), marlunedb_commands(k_build + "/marlunedb"));
}

}  // namespace

}  // namespace marlune
