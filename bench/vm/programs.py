# The benchmark's programs in Python: python3 programs.py <name> <n>
import sys


def countloop(n):
    s = 0
    for i in range(1, n + 1):
        s = s + 1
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


print({"countloop": countloop, "fib": fib, "build": build}[sys.argv[1]](int(sys.argv[2])))
