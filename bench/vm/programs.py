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


def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


def build(n):
    s = ""
    for i in range(1, n + 1):
        s = s + "ab"
    return len(s)


# Prints the result and the seconds the program took, measured inside the interpreter.
program = {"countloop": countloop, "addloop": addloop, "fib": fib, "build": build}[sys.argv[1]]
start = time.process_time()
result = program(int(sys.argv[2]))
print(result, time.process_time() - start)
