#include "run_process.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testing_support {

namespace {
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

std::filesystem::path buildPath(const std::string& relative) {
    const char* dir = std::getenv("VELQUIST_BINARY_DIR");
    return std::filesystem::path(dir ? dir : VELQUIST_BUILD_DIR) / relative;
}

std::filesystem::path scratchDir(const std::string& name) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velquist-test-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The server picks a free display number itself (-displayfd) and says which once it takes
// clients. xvfb-run -a picks the first number without a lock file, which two runs starting at once
// can both pick: the one whose server lost then ran its script against a server that refuses its
// clients ("no display is available"), the more often the more loaded the machine. With no -auth
// the server takes any local client, and XAUTHORITY=/dev/null sends it no stale cookie.
std::vector<std::string> underXvfbCommand(const std::string& screen, const std::string& script) {
    const char* run = R"sh(d=$(mktemp -d) || exit 1
Xvfb -displayfd 3 -screen 0 "$1"x24 -nolisten tcp 3>"$d/display" 2>"$d/log" &
x=$!
for i in $(seq 300); do [ -s "$d/display" ] && break; kill -0 $x 2>/dev/null || break; sleep 0.1; done
if [ ! -s "$d/display" ]; then echo "Xvfb did not start: $(cat "$d/log")" >&2; kill $x 2>/dev/null; rm -rf "$d"; exit 1; fi
DISPLAY=:$(cat "$d/display") XAUTHORITY=/dev/null sh -c "$2"
rc=$?
kill $x; wait $x; rm -rf "$d"; exit $rc)sh";
    return {"sh", "-c", run, "xvfb", screen, script};
}

ProcessResult runProcess(const std::vector<std::string>& args, const ProcessOptions& options) {
    std::filesystem::path dir = scratchDir("process");
    std::filesystem::path out = dir / "out", err = dir / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const std::string& e : options.environment) {
        std::string name = e.substr(0, e.find('='));
        std::erase_if(env, [&](const std::string& x) { return x.rfind(name + "=", 0) == 0; });
        env.push_back(e);
    }
    std::vector<char*> argv, envp;
    std::vector<std::string> argsCopy = args;
    for (std::string& a : argsCopy) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    ProcessResult result;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        result.err = "cannot start " + args[0];
        return result;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (options.signal) {
        std::this_thread::sleep_for(options.signalAfter);
        ::kill(pid, options.signal);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = slurp(out);
    result.err = slurp(err);
    std::filesystem::remove_all(dir);
    return result;
}

} // namespace testing_support
