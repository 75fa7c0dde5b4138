#!/usr/bin/python3
"""NumPy yardstick for bench/core_bench: marks the same exam, vectorised.

Reads the answers core_bench wrote with --data and times: answers == key, float32 row sums of
the objective and subjective scores, mean, standard deviation, median and rank of the totals,
and the upper and lower 27% groups of every item (difficulty and discrimination).
Prints "numpy_seconds X" (the median of the runs) as its last line.
"""
import sys
import time

import numpy as np


def load(path):
    with open(path, "rb") as f:
        n, k, s = np.frombuffer(f.read(12), dtype=np.int32)
        keys = np.frombuffer(f.read(2 * k), dtype=np.uint16)
        obj_scores = np.frombuffer(f.read(4 * k), dtype=np.float32)
        sub_full = np.frombuffer(f.read(4 * s), dtype=np.float32)
        answers = np.frombuffer(f.read(2 * n * k), dtype=np.uint16).reshape(n, k)
        hundredths = np.frombuffer(f.read(2 * n * s), dtype=np.uint16).reshape(n, s)
    return keys, obj_scores, sub_full, answers, hundredths


def mark(keys, obj_scores, sub_full, answers, hundredths):
    right = answers == keys[None, :]
    objective = (right * obj_scores[None, :]).sum(axis=1, dtype=np.float32)
    scores = hundredths.astype(np.float32) / np.float32(100)
    subjective = scores.sum(axis=1, dtype=np.float32)
    total = objective + subjective

    mean = total.mean(dtype=np.float64)
    std = total.std(dtype=np.float64)
    median = np.median(total)
    order = np.argsort(total, kind="stable")
    rank = np.empty_like(order)
    rank[order[::-1]] = np.arange(1, len(total) + 1)

    g = int(round(0.27 * len(total)))
    low, high = order[:g], order[len(order) - g:]
    p_high = right[high].mean(axis=0, dtype=np.float32)
    p_low = right[low].mean(axis=0, dtype=np.float32)
    obj_difficulty = (p_high + p_low) / 2
    obj_discrimination = p_high - p_low
    s_high = scores[high].mean(axis=0, dtype=np.float32) / sub_full
    s_low = scores[low].mean(axis=0, dtype=np.float32) / sub_full
    sub_difficulty = (s_high + s_low) / 2
    sub_discrimination = s_high - s_low
    return mean, std, median, rank, obj_difficulty, obj_discrimination, sub_difficulty, sub_discrimination


def main():
    if len(sys.argv) < 2:
        print("usage: core_peer.py DATA [REPEAT]", file=sys.stderr)
        return 2
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    data = load(sys.argv[1])
    runs = []
    result = None
    for _ in range(repeat):
        start = time.perf_counter()
        result = mark(*data)
        runs.append(time.perf_counter() - start)
    n, k = data[3].shape
    print("exam        %d students x %d objective + %d subjective items" % (n, k, data[4].shape[1]))
    print("numpy       " + "  ".join("%.3f s" % r for r in runs) + "  (NumPy %s)" % np.__version__)
    print("check       mean %.2f, std %.2f, median %.2f" % (result[0], result[1], result[2]))
    print("numpy_seconds %.4f" % sorted(runs)[len(runs) // 2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
