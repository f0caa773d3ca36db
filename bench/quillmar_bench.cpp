// Speed and memory of the Pascal-to-HTML conversion on large real sources:
// Pascal files of Debian's fpc-source concatenated to 10 MB and 50 MB, each
// converted in both styles; then, for comparison, source-highlight on the
// 50 MB file when it is installed. Prints MB/s and the peak resident memory.
#include "Konverze.h"
#include "PeakMemory.h"

#include "SysUtils.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double MB = 1024.0 * 1024.0;
const fs::path SourceRoot = "/usr/share/fpcsrc";

std::vector<fs::path> PascalFiles()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(SourceRoot)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".pp" || extension == ".pas" || extension == ".inc"))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Concatenates the files, over again if need be, until size bytes are written.
void MakeSource(const std::vector<fs::path>& files, const fs::path& target, uintmax_t size)
{
    std::ofstream out(target, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    uintmax_t written = 0;
    while (written < size) {
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            while (in && written < size) {
                in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                const auto got = static_cast<uintmax_t>(in.gcount());
                const auto keep = std::min(got, size - written);
                out.write(chunk.data(), static_cast<std::streamsize>(keep));
                written += keep;
            }
            if (written >= size)
                break;
        }
    }
}

// User and system time of this process so far: unlike the clock on the wall,
// it does not count the time other programs had the processor.
double CpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

void ConvertAndReport(const fs::path& source, const fs::path& target, int style)
{
    const double size = static_cast<double>(fs::file_size(source)) / MB;
    double best = 1e9;
    double bestCpu = 1e9;
    long peak = 0;
    for (int run = 0; run < 5; ++run) {
        // Emptying the last run's page is no part of the conversion.
        fs::remove(target);
        // Where the reset fails, the peak is that of the whole run so far.
        ResetOwnPeak();
        const double cpuStart = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        ConvertFile(source.string(), target.string(), StylPodleIndexu(style));
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
        bestCpu = std::min(bestCpu, CpuSeconds() - cpuStart);
        peak = std::max(peak, OwnPeakKilobytes());
    }
    std::printf("Quillmar %-12s %5.1f MB -> %5.1f MB: %7.1f MB/s (best of 5, %.3f s; %.1f MB/s of CPU time), "
                "peak RSS %ld kB\n",
        style == 0 ? "Turbo Pascal" : "Delphi", size, static_cast<double>(fs::file_size(target)) / MB,
        size / best, best, size / bestCpu, peak);
}

void SourceHighlight(const fs::path& source, const fs::path& target)
{
    if (std::system("command -v source-highlight >/dev/null 2>&1") != 0) {
        std::printf("source-highlight is not installed; no comparison\n");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    // Its own peak: the one of the child's process would count this program's memory too.
    const TChildRun run = RunMeasuringPeak(
        {"source-highlight", "--src-lang=pascal", "--out-format=html", "-i", source.string(), "-o", target.string()});
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    const double size = static_cast<double>(fs::file_size(source)) / MB;
    std::printf("source-highlight      %5.1f MB: %7.2f MB/s (%.1f s, exit %d), peak RSS %ld kB\n", size,
        size / seconds, seconds, WIFEXITED(run.Status) ? WEXITSTATUS(run.Status) : -1, run.PeakKilobytes);
}

} // namespace

int main()
{
    if (!fs::is_directory(SourceRoot)) {
        std::printf("%s is absent (Debian package fpc-source); nothing to measure\n", SourceRoot.c_str());
        return 0;
    }
    char pattern[] = "/tmp/quillmar_bench_XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path work = pattern;
    try {
        const auto files = PascalFiles();
        for (uintmax_t megabytes : {10u, 50u}) {
            const fs::path source = work / ("fpc" + std::to_string(megabytes) + ".pas");
            MakeSource(files, source, megabytes * 1024 * 1024);
            for (int style : {0, 1})
                ConvertAndReport(source, work / "out.html", style);
        }
        SourceHighlight(work / "fpc50.pas", work / "highlight.html");
    } catch (const Exception& e) {
        std::printf("failed: %s\n", e.Message().c_str());
        fs::remove_all(work);
        return 1;
    }
    fs::remove_all(work);
    return 0;
}
