// What making a write durable costs: a save (a new recording, and a file replaced) and an
// export (a file replaced, written in blocks as an export writes it) of 100 KB, 1 MB and
// 10 MB, each timed with the folder flushed after the rename and without, the median of
// several runs, and the ratio of the two. The file itself is flushed either way. Not a test:
// run it by hand, in a folder on the disk to measure (by default the temporary folder).
// Usage: bench_durable_write [folder [runs]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/files/atomic_file.h"
#include "tests/common/bench_support.h"

using namespace orvix;

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

int main(int argc, char** argv)
{
    const orvix_test::ScopedTempDir dir("orvix-bench-durable", argc > 1 ? argv[1] : nullptr);
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 15;
    printf("%-9s %-8s %12s %12s %7s\n", "write", "size", "flushed ms", "unflushed ms", "ratio");
    int serial = 0;
    for (size_t size : {size_t(100) << 10, size_t(1) << 20, size_t(10) << 20}) {
        const std::string data(size, 'x');
        auto save = [&] {
            return WriteNewFileAtomically(dir.Path() + "/M" + std::to_string(++serial) + ".oxv",
                                          [&](int fd) { return WriteAll(fd, data.data(), data.size()); }, nullptr);
        };
        auto replace = [&] { return WriteFileAtomically(dir.Path() + "/replaced.oxv", data); };
        auto exportFile = [&] {
            CAtomicWrite file;
            if (!file.Begin(dir.Path() + "/export.csv", false))
                return false;
            for (size_t at = 0; at < data.size(); at += 65536)
                if (!WriteAll(file.Fd(), data.data() + at, std::min<size_t>(65536, data.size() - at)))
                    return false;
            return file.Commit() == 0;
        };
        const struct {
            const char* name;
            std::function<bool()> write;
        } writes[] = {{"new", save}, {"replace", replace}, {"export", exportFile}};
        for (const auto& w : writes) {
            // Flushed and not in turn, so that what else the disk does weighs on both alike.
            std::vector<double> times[2];
            for (int r = 0; r < 2 * runs; ++r) {
                const bool flush = r % 2 == 0;
                FlushFoldersForTesting(flush);
                const double start = Now();
                if (!w.write()) {
                    fprintf(stderr, "%s failed: %s\n", w.name, WriteFailureText().c_str());
                    return 1;
                }
                times[flush ? 0 : 1].push_back((Now() - start) * 1000);
            }
            const double ms[2] = {orvix_test::Median(times[0]), orvix_test::Median(times[1])};
            printf("%-9s %5zu KB %12.2f %12.2f %7.2f\n", w.name, size >> 10, ms[0], ms[1], ms[0] / ms[1]);
        }
    }
    FlushFoldersForTesting(true);
    return 0;
}
