# The Python side of bench_documents: prints "<name> <cpu seconds>" for each workload.
import json, sys, time

def listpaths(n):
    j = {}
    for i in range(1, n + 1):
        j.setdefault("list", []).append(i)
    j.setdefault("a", {}).setdefault("b", {}).setdefault("c", {}).setdefault("d", {})["e"] = "leaf"
    found = 0
    for i in range(n):
        if j["a"]["b"]["c"]["d"]["e"] == "leaf":
            found += 1
    return len(j["list"]) + found

def dumps(path):
    document = json.load(open(path, encoding="utf-8"))
    start = time.process_time()
    text = json.dumps(document, indent=4, sort_keys=True, ensure_ascii=False)
    return time.process_time() - start, len(text)

def sortrows(n):
    s = [str((i * 7919) % 1000) for i in range(n)]
    d = [((i * 104729) % 10007) / 3.0 for i in range(n)]
    k = list(range(n))
    start = time.process_time()
    order = sorted(range(n), key=lambda r: (s[r], d[r]))
    s = [s[r] for r in order]
    d = [d[r] for r in order]
    k = [k[r] for r in order]
    return time.process_time() - start

n = int(sys.argv[1])
start = time.process_time()
listpaths(n)
print("listpaths", time.process_time() - start)
print("jsontotext", dumps(sys.argv[2])[0])
print("sortarray", sortrows(int(sys.argv[3])))
