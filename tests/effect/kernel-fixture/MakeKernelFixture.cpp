// Prints the literal kernel's outcome of every fixture run, one line each: the name, the digest
// of the output, the digest of the state left behind, and the output's last samples in hex.
#include <cstdio>

#include "KernelFixtureRuns.h"
#include <qvhost/Host.h>

int main() {
    qvhost::Host host;
    qvhost::Host::Scope scope(host);
    QvxHostInRecord in{};
    host.FillInRecord(in, nullptr);
    for (const KernelRun& run : KernelFixtureRuns()) {
        const RunOutcome outcome = CarryOut<LiteralKernels>(in, run);
        if (outcome.output.empty()) return 1;
        std::printf("%s %016llx %016llx ", run.name.c_str(),
                    static_cast<unsigned long long>(Digest(outcome.output)),
                    static_cast<unsigned long long>(Digest(outcome.state)));
        const size_t tail = std::min<size_t>(outcome.output.size(), 192);
        for (size_t i = outcome.output.size() - tail; i < outcome.output.size(); ++i) {
            std::printf("%02x", outcome.output[i]);
        }
        std::printf("\n");
    }
    return 0;
}
