# The peer of bench_walks: the same work in Python 3, each timed in CPU seconds; prints "name seconds result".
import sys
import time


def timed(name, work):
    start = time.process_time()
    result = work()
    print(name, time.process_time() - start, result)


def count_o(t):
    k = len(t)
    cnt = 0
    for i in range(k):
        c = t[i]
        if c == "o":
            cnt += 1
    return cnt


def main():
    for argument in sys.argv[1:]:
        kind, path = argument.split("=", 1)
        with open(path, encoding="utf-8", newline="") as f:
            t = f.read()
        if kind.startswith("walk"):
            timed(kind, lambda: count_o(t))
        elif kind.startswith("case"):
            timed(kind, lambda: len(t.upper().lower()))
        sys.stdout.flush()


main()
