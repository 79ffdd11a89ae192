// The real program passes a flood of tool output through: a fixture SDK whose compile command prints
// 100 MB of compiler-like lines, built with "-bg -autoexit" and standard output going to a file (step
// logs on). Prints its time against the same generator alone writing to a file, the pass-through rate
// and the program's peak resident memory. The runs alternate and the medians are compared.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Flood size used when PASS_MB is unset or not positive: 100 MiB, i.e. 104857600 bytes.
constexpr std::size_t kDefaultTotalBytes = 100u * 1024 * 1024;
// Round count used when PASS_ROUNDS is unset, zero, negative or does not start with a number.
constexpr int kDefaultRounds = 5;
// Limit for the median program time over the median generator time; main reports "met" at 2.0x or
// below.
constexpr double kRatioGoal = 2.0;

// The tool: compiler-like lines through stdio, as a compiler or make prints them.
int Generate(std::size_t nTotalBytes) {
    // Counts the bytes printf reports, and the loop stops only once the count reaches nTotalBytes,
    // so the flood overshoots by at most one line before the end marker.
    std::size_t nWritten = 0;
    for (int i = 0; nWritten < nTotalBytes; ++i) {
        int n;
        // Every 17th line (i = 0, 17, 34, ...) is a warning and the rest are compile commands; for
        // i = 17 the warning names src/module_17/file_17.c:117:22.
        if (i % 17 == 0) {
            n = std::printf(
                "src/module_%d/file_%d.c:%d:%d: warning: unused variable 'tmp_%d' [-Wunused-variable]\n",
                i % 40, i, 100 + i % 900, 5 + i % 30, i);
        } else {
            n = std::printf(
                "arm-none-eabi-gcc -c -O2 -Wall -I../../include -DPRODUCT_CCO src/module_%d/file_%d.c "
                "-o obj/module_%d/file_%d.o\n",
                i % 40, i, i % 40, i);
        }
        // A negative printf result is an output error; the generator stops and exits 1, which Run
        // records as the exit status.
        if (n < 0) {
            return 1;
        }
        nWritten += static_cast<std::size_t>(n);
    }
    // Printed only after the whole flood, so EndsWithDone finding it in the captured output shows
    // the tail came through.
    std::printf("flood done\n");
    return 0;
}

// Creates the parent directories first so any fixture path can be written in one call; an existing
// file is replaced.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A product "flood" of one compile module (the generator) and a link module whose steps only succeed.
// The default command of an ini key, with make named by its path.
std::string MakeCommand(const std::string& strKey) {
    // Make target appended to each ini key's command; MAKE has none, and MAKE_CLEAN and
    // MAKE_CLEAN_ALL both run clean.
    static const std::pair<const char*, const char*> kTargets[] = {
        {"MAKE", ""}, {"MAKE_CLEAN", " clean"}, {"MAKE_CLEAN_ALL", " clean"},
        {"MAKE_CLEAN_TARGETL_LIB", " clean_target_lib"}, {"MAKE_SDK", " make_sdk"},
        {"MAKE_COMPILE_SDK", " compile_sdk"}, {"MAKE_COMPRESS_SDK", " compress_sdk"},
        {"MAKE_CLEAN_SDK", " clean_sdk"}, {"MAKE_LINK", " link"}, {"MAKE_UPG", " upg"},
        {"MAKE_CHECK", " check"}, {"MAKE_CHECK_LINK", " link_check"}, {"MAKE_CHECK_ZUPG", " zupg_check"},
        {"MAKE_CHECK_SDK", " sdk_check"}, {"MAKE_CHECK_SDK_ZIP", " sdk_zip_check"}};
    // A key not in the table falls through to plain make with no target.
    for (const auto& [pszKey, pszTarget] : kTargets) {
        if (strKey == pszKey) {
            return std::string("/usr/bin/make") + pszTarget;
        }
    }
    return "/usr/bin/make";
}

// Writes a minimal SDK with one product, flood, whose compile module reruns this binary as the
// generator and whose link module only echoes, plus the ini the program reads.
void MakeFixtureSdk(const fs::path& sdk, const std::string& strSelf, std::size_t nTotalBytes, bool bKillPasses) {
    WriteFile(sdk / "ov.cfg",
              "OV_PROJECT_NAME_LIST := flood\r\nOV_PRODUCT_NAME_LIST := CCO\r\n"
              "OV_SELECT_PRODUCT_TYPE_LIST := ,CCO,\r\nOV_SAVE_COMPILE_LOG_ENABLE := YES\r\n"
              "OV_DEBUG_COMPILE_ENABLE := NO\r\nOV_APP_COMPILE_LIST := ,,\r\n");
    // An empty PATH leaves out the leftover-process passes after every command (a cost per command,
    // not per byte, that grows with the machine's process count); make is then named by its path.
    std::string strIni = "[cfg]\n";
    if (bKillPasses) {
        strIni += "DEFAULT_ENV_PATH=/usr/local/bin:/usr/bin:/bin\n";
    } else {
        strIni += "DEFAULT_ENV_PATH=\n";
        // Each key becomes DEFAULT_<key>_EXE_NAME, e.g. DEFAULT_MAKE_LINK_EXE_NAME=/usr/bin/make
        // link.
        for (const char* pszKey : {"MAKE", "MAKE_CLEAN", "MAKE_CLEAN_ALL", "MAKE_CLEAN_TARGETL_LIB", "MAKE_SDK",
                                   "MAKE_COMPILE_SDK", "MAKE_COMPRESS_SDK", "MAKE_CLEAN_SDK", "MAKE_LINK",
                                   "MAKE_UPG", "MAKE_CHECK", "MAKE_CHECK_LINK", "MAKE_CHECK_ZUPG",
                                   "MAKE_CHECK_SDK", "MAKE_CHECK_SDK_ZIP"}) {
            strIni += std::string("DEFAULT_") + pszKey + "_EXE_NAME=" + MakeCommand(pszKey) + "\n";
        }
    }
    // Section name spelled as written here; the save-log switch is YES, matching the step-log
    // check main runs after each round.
    strIni += "[sharedPrefencens]\nMENU_ADVANCE_FAST_COMPILE=NO\nMENU_ADVANCE_DEBUG=NO\n"
              "MENU_ADVANCE_INCREMENT_COMPILE=NO\nMENU_ADVANCE_SAVE_LOG_AND_INTERMEDIATE_FILE=YES\n";
    // The ini sits in tools/orvanta/bin, the directory main copies the program into.
    WriteFile(sdk / "tools/orvanta/bin/orvanta.ini", strIni);
    // Product config naming the two modules, flood in mod/flood and link in mod/link; the product
    // name matches the -product:flood argument main passes.
    WriteFile(sdk / "tools/Config/product/flood.product.config",
              "OV_SW_COMPILE_TAGET = flood; mod/flood; floods; 1; NO\n"
              "OV_SW_LINK_TAGET = link; mod/link; link; 9; NO\n"
              "OV_BUILD_TARGET_PRODUCT_TYPE = CCO\nCUSTOM_BUILD_MENU_SUPPORT = 0\n");
    WriteFile(sdk / "target/config/product/flood_product_config.h", "#define FLOOD 1\n");
    WriteFile(sdk / "target/include/zu_product_config.h", "");
    const std::string strOk = "\t@/bin/echo 'OV BUILD [SUCCESS]'\n";
    // The all target reruns this benchmark binary, quoted for paths with blanks, in --generate
    // mode with the byte count, so the flood starts inside make.
    WriteFile(sdk / "mod/flood/Makefile", "all:\n\t@'" + strSelf + "' --generate " + std::to_string(nTotalBytes) +
                                              "\ncheck:\n" + strOk + "clean:\n\t@/bin/echo clean\n");
    // Link module: link and clean echo a word, the four check targets print the success line, and
    // the other five targets echo their own name.
    std::string strLink = "link:\n\t@/bin/echo linked\nclean:\n\t@/bin/echo clean\n";
    for (const char* pszTarget : {"link_check", "zupg_check", "sdk_check", "sdk_zip_check"}) {
        strLink += std::string(pszTarget) + ":\n" + strOk;
    }
    for (const char* pszTarget : {"upg", "make_sdk", "compile_sdk", "compress_sdk", "clean_sdk"}) {
        strLink += std::string(pszTarget) + ":\n\t@/bin/echo " + pszTarget + "\n";
    }
    WriteFile(sdk / "mod/link/Makefile", strLink);
}

// One child run: wall time, exit status (-1 until Run sets it) and peak resident set from wait4,
// in kilobytes on Linux.
struct RunResult {
    double dSeconds = 0;
    int nExit = -1;
    long nMaxRssKb = 0;
};

// Forks, points the child's stdout at outFile and stderr at outFile plus ".err" (both truncated),
// execs vecArgs and waits; the time spans fork to reap, so process start-up is included.
RunResult Run(const std::vector<std::string>& vecArgs, const fs::path& outFile, const fs::path& home) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open((outFile.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        // The child runs with no display variables and with XDG_CONFIG_HOME set to the scratch
        // home directory, which every run shares.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        // The pointers borrow the buffers of vecArgs, which stay alive until execv replaces the
        // process image.
        std::vector<char*> argv;
        for (const std::string& strArg : vecArgs) {
            argv.push_back(const_cast<char*>(strArg.c_str()));
        }
        argv.push_back(nullptr);
        // execv does not search PATH, so vecArgs[0] must be a path; if exec fails the child exits
        // 127.
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    RunResult result;
    result.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A normal exit gives its status and death by signal gives 128 plus the signal number, e.g.
    // 137 for SIGKILL (9).
    result.nExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.nMaxRssKb = usage.ru_maxrss;
    return result;
}

// Takes a copy, sorts it and returns the element at size/2: the third of 5 values, and for an even
// count the upper middle one (index 2 of 4).
double Median(std::vector<double> vecValues) {
    std::sort(vecValues.begin(), vecValues.end());
    return vecValues[vecValues.size() / 2];
}

// Reads a positive integer with atol; unset, zero, negative or non-numeric values give nDefault,
// and "12MB" reads as 12.
std::size_t EnvSize(const char* pszName, std::size_t nDefault) {
    const char* pszValue = std::getenv(pszName);
    return pszValue != nullptr && std::atol(pszValue) > 0 ? static_cast<std::size_t>(std::atol(pszValue))
                                                          : nDefault;
}

// Resolves Linux's /proc/self/exe to this binary's path, used to rerun it as the generator and to
// find the program beside it.
std::string SelfPath() {
    return fs::read_symlink("/proc/self/exe").string();
}

// Size of the largest regular file anywhere under the flood release log directory, or 0 when that
// directory does not exist.
std::uintmax_t StepLogBytes(const fs::path& sdk) {
    std::uintmax_t nLargest = 0;
    const fs::path logDir = sdk / "Target/delivery/flood_Release/log";
    if (!fs::exists(logDir)) {
        return 0;
    }
    for (const auto& entry : fs::recursive_directory_iterator(logDir)) {
        if (entry.is_regular_file()) {
            nLargest = std::max(nLargest, entry.file_size());
        }
    }
    return nLargest;
}

// Reads at most the last 4096 bytes (the whole file if shorter) and looks for the end marker
// anywhere in them.
bool EndsWithDone(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(0, std::ios::end);
    const auto nSize = static_cast<long>(in.tellg());
    in.seekg(std::max(0L, nSize - 4096));
    std::string strTail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return strTail.find("flood done\n") != std::string::npos;
}

}  // namespace

// Environment: PASS_MB (default 100), PASS_ROUNDS (default 5), ORVANTA_EXE (default: orvanta beside
// this program), PASS_KEEP (keep the fixture SDK), PASS_KILL_PASSES (a PATH that turns on the leftover-
// process passes after every command).
int main(int argc, char** argv) {
    // Generator mode is checked first, so the child runs never build a fixture; the byte count
    // comes from atoll.
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) {
        return Generate(static_cast<std::size_t>(std::atoll(argv[2])));
    }
    const std::string strSelf = SelfPath();
    const char* pszExe = std::getenv("ORVANTA_EXE");
    // ORVANTA_EXE wins; otherwise the program is expected as "orvanta" in this binary's directory.
    const std::string strExe = pszExe != nullptr ? pszExe : (fs::path(strSelf).parent_path() / "orvanta").string();
    // PASS_MB is in mebibytes, so PASS_MB=10 gives 10485760 bytes; otherwise the 100 MiB default
    // applies.
    const std::size_t nTotalBytes =
        EnvSize("PASS_MB", 0) > 0 ? EnvSize("PASS_MB", 0) * 1024 * 1024 : kDefaultTotalBytes;
    const int nRounds = static_cast<int>(EnvSize("PASS_ROUNDS", kDefaultRounds));

    // mkdtemp fills the XXXXXX in place, so the template must be a writable array; each benchmark
    // gets its own directory.
    char szDir[] = "/tmp/orvanta-pass-XXXXXX";
    if (::mkdtemp(szDir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir(szDir);
    const fs::path sdk = dir / "sdk";
    // Only presence counts: any value, even an empty one, writes the fixed PATH into the ini.
    const bool bKillPasses = std::getenv("PASS_KILL_PASSES") != nullptr;
    MakeFixtureSdk(sdk, strSelf, nTotalBytes, bKillPasses);
    // The program runs from its copy inside the fixture, next to its ini; because the scratch
    // directory is fresh, copy_file meets no existing file.
    const fs::path exeCopy = sdk / "tools/orvanta/bin/orvanta";
    fs::copy_file(strExe, exeCopy);
    fs::create_directories(dir / "home");
    std::printf("tool: %zu bytes of compiler-like lines through stdio; program: %s; leftover-process passes %s\n",
                nTotalBytes, strExe.c_str(), bKillPasses ? "on" : "off");

    std::vector<double> vecGen;
    std::vector<double> vecProgram;
    long nMaxRssKb = 0;
    // Each round runs the generator and then the program, so slow drift in machine load hits both
    // series alike.
    for (int i = 0; i < nRounds; ++i) {
        const RunResult gen =
            Run({strSelf, "--generate", std::to_string(nTotalBytes)}, dir / "gen.out", dir / "home");
        const RunResult prog =
            Run({exeCopy.string(), "-bg", "-autoexit", "-product:flood"}, dir / "program.out", dir / "home");
        // A failed build or a missing end marker ends the benchmark with 1 and leaves the scratch
        // directory in place.
        if (prog.nExit != 0 || !EndsWithDone(dir / "program.out")) {
            std::fprintf(stderr, "round %d: the build failed (exit %d) or standard output lost its end\n", i + 1,
                         prog.nExit);
            return 1;
        }
        const std::uintmax_t nLogBytes = StepLogBytes(sdk);
        // Only a warning, and the round still counts; with the 100 MiB default the threshold is
        // 209715200 bytes.
        if (nLogBytes < 2 * nTotalBytes) {
            std::fprintf(stderr, "round %d: the step log holds %ju bytes, fewer than the output\n", i + 1,
                         nLogBytes);
        }
        vecGen.push_back(gen.dSeconds);
        vecProgram.push_back(prog.dSeconds);
        // Peak memory is the largest over all rounds, not a median.
        nMaxRssKb = std::max(nMaxRssKb, prog.nMaxRssKb);
        std::printf("round %d: generator %.2f s, program %.2f s (%.2fx), peak RSS %ld kB\n", i + 1, gen.dSeconds,
                    prog.dSeconds, prog.dSeconds / gen.dSeconds, prog.nMaxRssKb);
        std::fflush(stdout);
    }
    // The ratio below uses the two medians, not the per-round ratios printed above.
    const double dGen = Median(vecGen);
    const double dProgram = Median(vecProgram);
    const double dMb = nTotalBytes / 1048576.0;
    const double dRatio = dProgram / dGen;
    std::printf("\nmedian of %d runs each (%.0f MB)\n", nRounds, dMb);
    std::printf("  generator alone to a file:   %6.2f s (%.0f MB/s)\n", dGen, dMb / dGen);
    std::printf("  through the program (-bg):   %6.2f s (%.0f MB/s)\n", dProgram, dMb / dProgram);
    std::printf("  ratio %.2fx (goal <= %.1fx): %s\n", dRatio, kRatioGoal, dRatio <= kRatioGoal ? "met" : "MISSED");
    std::printf("  peak resident memory of the program: %ld kB\n", nMaxRssKb);
    // PASS_KEEP, with any value, keeps the whole scratch directory, not just the SDK path printed.
    if (std::getenv("PASS_KEEP") != nullptr) {
        std::printf("  fixture SDK kept in %s (for profiling)\n", sdk.c_str());
    } else {
        fs::remove_all(dir);
    }
    return 0;
}
