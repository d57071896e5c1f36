/*
 * Runs the render command, either for one file or for a batch spread over a pool of threads. A
 * batch is planned and checked in full before the first render: each input gets an output in the
 * folder, and two that would reach the same file are refused. The threads then take jobs from a
 * shared counter, and each records its result in its own FileJob, so that one failed file does not
 * stop the others. Once the threads have ended, the results are reported in input order and the
 * highest status is returned.
 */
#include "BatchRender.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "toolbox/CliError.h"
#include "toolbox/Interruption.h"
#include "toolbox/ProgressBar.h"

namespace qvcli {

namespace {

// PrintReport counts by these values and takes whatever is neither Done nor Failed for skipped, so
// a new value needs changes there.
enum class Outcome { Waiting, Done, Skipped, Failed };

// One input's plan and result. During the batch only the thread that drew the job touches it, so
// its fields need no lock.
struct FileJob {
    std::string input;
    std::string output;
    Outcome outcome = Outcome::Waiting;
    int status = 0;
    std::string message;
    double seconds = 0.0;
};

std::vector<FileJob> PlanJobs(const std::vector<std::string>& inputs, const std::string& outDir) {
    namespace fs = std::filesystem;
    std::vector<FileJob> jobs;
    std::map<std::string, std::string> claimed;  // output name -> the input that claims it
    for (const std::string& input : inputs) {
        // Only the file name is kept, so a/x.wav and b/x.wav collide in the output folder. A path
        // that ends in a slash has an empty name.
        const std::string name = fs::path(input).filename().string();
        if (name.empty() || name == "." || name == "..") {
            throw UsageError(input + ": names no file to render");
        }
        // emplace keeps the earlier entry when the name is taken, so `other` then leads to the
        // input that claimed it first.
        const auto [other, fresh] = claimed.emplace(name, input);
        if (!fresh) {
            throw UsageError(other->second + " and " + input + " would both be written to " +
                             (fs::path(outDir) / name).string());
        }
        FileJob& job = jobs.emplace_back();
        job.input = input;
        job.output = (fs::path(outDir) / name).string();
    }
    return jobs;
}

void PrepareOutDir(const std::string& outDir) {
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    // This test decides, not the error code, which only supplies the wording.
    if (!std::filesystem::is_directory(outDir)) {
        throw UsageError("--out-dir " + outDir + ": " +
                         (error ? error.message() : std::string("is no folder")));
    }
}

// Two names in the folder may reach one file through a link; the second render would replace
// the first's.
void CheckDistinctTargets(const std::vector<FileJob>& jobs) {
    namespace fs = std::filesystem;
    // Points into `jobs`, which must not grow or move while the map is in use.
    std::map<std::string, const FileJob*> reached;
    for (const FileJob& job : jobs) {
        std::error_code error;
        // Links are followed by hand: one that dangles (to a later output) counts too.
        fs::path target = job.output;
        // The limit of 40 hops ends the walk when links form a circle.
        for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(target, error)); ++hop) {
            const fs::path link = fs::read_symlink(target, error);
            // A relative link counts from the folder that holds the link, not from the working
            // directory.
            target = link.is_absolute() ? link : target.parent_path() / link;
        }
        // Resolves the part of the path that exists and keeps the rest, as an output is often not
        // there yet. On an error the unresolved path is compared instead.
        const fs::path real = fs::weakly_canonical(target, error);
        if (!error) target = real;
        const auto [other, fresh] = reached.emplace(target.string(), &job);
        if (!fresh) {
            throw UsageError(other->second->input + " and " + job.input +
                             " would both be written to " + target.string());
        }
    }
}

void Fail(FileJob& job, int status, const std::string& message) {
    job.outcome = Outcome::Failed;
    job.status = status;
    job.message = message;
}

// Takes the options by value, because each job fills in its own input and output while other
// threads do the same.
void RenderJob(FileJob& job, RenderOptions options, bool skipExisting) {
    const auto started = std::chrono::steady_clock::now();
    std::error_code ignored;
    // After an interruption the jobs still waiting fail here without rendering, so the queue
    // drains quickly.
    if (Interrupted()) return Fail(job, kExitInterrupted, "interrupted");
    // A folder at the output's name is no output: its render fails and says so.
    if (skipExisting && std::filesystem::exists(job.output, ignored) &&
        !std::filesystem::is_directory(job.output, ignored)) {
        job.outcome = Outcome::Skipped;
        return;
    }
    options.input = job.input;
    options.output = job.output;
    // The progress bar and the messages are the batch's, and RunBatch has already installed the
    // signal handlers.
    options.quiet = true;
    options.catchInterruptions = false;
    try {
        RunRender(options);
        job.outcome = Outcome::Done;
    } catch (const CliError& e) {
        Fail(job, e.ExitStatus(), e.what());
    } catch (const std::exception& e) {
        Fail(job, kExitUsage, e.what());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    job.seconds = elapsed.count();
}

void PrintReport(const std::vector<FileJob>& jobs, bool quiet, double seconds) {
    int counts[4] = {};
    for (const FileJob& job : jobs) {
        ++counts[static_cast<int>(job.outcome)];
        // Failures are printed even when quiet.
        if (job.outcome == Outcome::Failed) {
            std::fprintf(stderr, "qvhost: %s: failed: %s\n", job.input.c_str(), job.message.c_str());
        } else if (!quiet && job.outcome == Outcome::Done) {
            std::fprintf(stderr, "qvhost: %s -> %s: done in %.3f s\n", job.input.c_str(),
                         job.output.c_str(), job.seconds);
        } else if (!quiet) {
            std::fprintf(stderr, "qvhost: %s: skipped, %s exists\n", job.input.c_str(),
                         job.output.c_str());
        }
    }
    if (!quiet) {
        std::fprintf(stderr, "qvhost: %d done, %d skipped, %d failed, in %.3f s\n",
                     counts[static_cast<int>(Outcome::Done)],
                     counts[static_cast<int>(Outcome::Skipped)],
                     counts[static_cast<int>(Outcome::Failed)], seconds);
    }
}

int RunBatch(const RenderOptions& render, const std::vector<std::string>& inputs,
             const BatchOptions& batch) {
    if (batch.jobs < 0) throw UsageError("-j must be 0 (one per core) or more");
    std::vector<FileJob> jobs = PlanJobs(inputs, batch.outDir);
    PrepareOutDir(batch.outDir);
    CheckDistinctTargets(jobs);
    // hardware_concurrency may return 0 when the number is unknown.
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t threads =
        std::min(jobs.size(), batch.jobs > 0 ? static_cast<size_t>(batch.jobs) : cores);

    // Caught once for every thread: each render stops at its next block and removes its part.
    CatchInterruptions();
    const auto started = std::chrono::steady_clock::now();
    ProgressBar bar(!render.quiet && StderrIsTerminal());
    std::mutex progressMutex;
    size_t finished = 0;
    std::atomic<size_t> next = 0;
    auto work = [&] {
        // The atomic increment hands each index to one thread only; a thread ends when its index
        // is past the last job.
        for (size_t k = next++; k < jobs.size(); k = next++) {
            RenderJob(jobs[k], render, batch.skipExisting);
            // Guards both the count and the bar, so progress is shown in rising order.
            const std::lock_guard lock(progressMutex);
            bar.Show(static_cast<double>(++finished) / static_cast<double>(jobs.size()));
        }
    };
    std::vector<std::jthread> pool;
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(work);
    // Destroying the jthreads joins them. This has to come before the report, which reads the jobs
    // without a lock.
    pool.clear();
    bar.Finish();

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    PrintReport(jobs, render.quiet, elapsed.count());
    int worst = 0;
    for (const FileJob& job : jobs) worst = std::max(worst, job.status);
    return worst;
}

}  // namespace

int RunRenderCommand(const RenderOptions& render, const BatchOptions& batch) {
    if (!batch.outDir.empty()) {
        // With a folder given, the second positional file is one more input, not an output: a.wav
        // b.wav c.wav arrives as input, output and one of moreInputs.
        std::vector<std::string> inputs = {render.input};
        if (!render.output.empty()) inputs.push_back(render.output);
        inputs.insert(inputs.end(), batch.moreInputs.begin(), batch.moreInputs.end());
        return RunBatch(render, inputs, batch);
    }
    if (!batch.moreInputs.empty()) throw UsageError("several inputs need --out-dir DIR");
    if (render.output.empty()) {
        throw UsageError("the output file is missing (or --out-dir DIR for several inputs)");
    }
    if (batch.jobs != 0 || batch.skipExisting) {
        throw UsageError("-j and --skip-existing go with --out-dir");
    }
    RunRender(render);
    return 0;
}

}  // namespace qvcli
