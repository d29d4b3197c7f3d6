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


# Prints the result and the seconds the program took, measured inside the interpreter.
program = {"countloop": countloop, "addloop": addloop, "sumloop": sumloop, "twoloop": twoloop,
           "nestloop": nestloop, "fib": fib, "build": build, "keyed": keyed, "pieces": pieces}[sys.argv[1]]
start = time.process_time()
result = program(int(sys.argv[2]))
print(result, time.process_time() - start)
