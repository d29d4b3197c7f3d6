# The benchmark's programs in Python: python3 programs.py <name> <n>
import sys
import time


def countloop(n):
    s = 0
    for i in range(1, n + 1):
        s = s + 1
    return s


def addloop(n):
    s, d = 0, 1
    for i in range(1, n + 1):
        s = s + d
    return s


def sumloop(n):
    s = 0
    for i in range(-n, n + 1):
        s = s + i
    return s


def twoloop(n):
    s, t, d = 0, 0, 1
    for i in range(1, n + 1):
        s = s + d
        t = t + 2
    return s + t


def nestloop(n):
    s, d = 0, 1
    for j in range(1, n + 1):
        for i in range(1, 1001):
            s = s + d
    return s


def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


def build(n):
    s = ""
    for i in range(1, n + 1):
        s = s + "ab"
    return len(s)


def keyed(n):
    m, s = {}, 0
    for i in range(1, n + 1):
        m["k" + str(i)] = i
    for i in range(1, n + 1):
        s = s + m["k" + str(i)]
    return s


# The text of n pieces "ab" cut at commas; prints the pieces, the seconds of the split and the peak memory in KB.
def pieces(n):
    import resource
    text = ",".join(["ab"] * n)
    start = time.process_time()
    parts = text.split(",")
    elapsed = time.process_time() - start
    print(len(parts), elapsed, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
    sys.exit(0)


def collatz(n):
    steps = 0
    for i in range(1, n + 1):
        x = i
        while x != 1:
            if x % 2 == 0:
                x = x // 2
            else:
                x = 3 * x + 1
            steps = steps + 1
    return steps


def collatzodd(n):
    total, odd, k = 0, 0, 2
    while True:
        v = k
        while True:
            if v % 2 != 1:
                v = v // 2
            else:
                v = v * 3 + 1
                odd = odd + 1
            total = total + 1
            if v <= 1:
                break
        k = k + 1
        if k > n:
            break
    return total + odd


def affine(x):
    return x * 0.5 + 1.25


def calls(n):
    s = 0.0
    for i in range(1, n + 1):
        s = s + affine(i * 0.001)
    return int(s / n * 10)


def midpoint(a, b):
    return (a + b) / 2


def callstwo(n):
    t, total = 0.0, 0.0
    for j in range(1, n + 1):
        t = t + 0.25
        m = midpoint(t, 3.5)
        total = total + m
    return int(total / n)


# Prints the result and the seconds the program took, measured inside the interpreter.
program = {"countloop": countloop, "addloop": addloop, "sumloop": sumloop, "twoloop": twoloop,
           "nestloop": nestloop, "fib": fib, "build": build, "keyed": keyed, "pieces": pieces, "collatz": collatz,
           "collatzodd": collatzodd, "calls": calls, "callstwo": callstwo}[sys.argv[1]]
start = time.process_time()
result = program(int(sys.argv[2]))
print(result, time.process_time() - start)
