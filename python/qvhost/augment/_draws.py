"""Counter-based random numbers: example n of a transform keyed k gets the same uniforms whatever
ran before it, on any thread or process, so a seed fixes every example by its index alone."""

import numpy as np

# Uniforms each example takes, used or not, so that asking for one more range moves no other.
PER_EXAMPLE = 8

_GOLDEN = np.uint64(0x9E3779B97F4A7C15)


def _mix(x):
    """SplitMix64's finaliser, on uint64 arrays (their products wrap, as intended)."""
    x = (x ^ (x >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
    x = (x ^ (x >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
    return x ^ (x >> np.uint64(31))


def key_of(seed):
    """A 64-bit key from an integer seed (any size, negative too)."""
    return int(_mix(np.array([seed % (1 << 64)], np.uint64))[0])


def uniforms(key, indices):
    """(len(indices), PER_EXAMPLE) uniforms in [0, 1), 53 bits each."""
    n = np.asarray(indices, np.uint64).reshape(-1, 1)
    with np.errstate(over="ignore"):
        counters = n * np.uint64(PER_EXAMPLE) + np.arange(1, PER_EXAMPLE + 1, dtype=np.uint64)
        bits = _mix(np.uint64(key) + _GOLDEN * counters)
    return (bits >> np.uint64(11)).astype(np.float64) * (1.0 / (1 << 53))
