/*
 * Builds the exception for a step at which the effect reported failure, with the step, the code
 * and a reason in its text. It returns the exception, and the caller throws it.
 */
#include "toolbox/EffectFailed.h"

#include <quorvane/qvx.h>

namespace qvcli {

namespace {

// What the header and the host say a code means, for an effect that gave no message.
std::string CodeMeaning(int32_t code) {
    // Only reached when the result carries no message; a code not listed here still appears as a
    // number in the final text.
    switch (code) {
        case QVX_ERR_TOO_MANY_CHANNELS: return "more channels than the effect takes";
        case QVX_ERR_BAD_STATE: return "a damaged saved state, or a render with no state";
        case QVX_ERR_OUT_OF_MEMORY: return "out of memory";
        case QVX_ERR_UNSUPPORTED_FORMAT: return "a sound format the effect does not take";
        case QVX_ERR_NO_SUITE: return "the host gives no suite the effect needs";
        case QVX_ERR_BAD_SPAN: return "a render span the effect's buffers cannot hold";
        case qvhost::kHostErrBadArgument: return "a bad argument reached a host service";
        case qvhost::kHostErrNoSuite: return "the effect asked for a suite the host does not have";
        case qvhost::kHostErrIo: return "the input or output of the render failed";
        default: return "the effect gave no message";
    }
}

}  // namespace

EffectFailed EffectFailure(const std::string& step, const qvhost::CommandResult& result) {
    // The effect's own message wins even over a code listed above. The reason is also passed on by
    // itself, beside the full sentence and the result.
    const std::string why = result.message.empty() ? CodeMeaning(result.code) : result.message;
    return EffectFailed("the effect failed at " + step + " with code " +
                            std::to_string(result.code) + ": " + why,
                        result, why);
}

}  // namespace qvcli
