#!/usr/bin/python3
"""CVXOPT runner: solvers.socp on every benchmark instance.

    /usr/bin/python3 bench/run_cvxopt.py WORKDIR OUT.csv REPS [NAME ...]

Reads the instances written by bench/generate.R (format: bench/common.R),
solves each one with the relative gap tolerance 1e-8, and appends one CSV
line per instance to OUT.csv: solver, name, time (median wall time of the
solve alone), iterations, status, primal and dual objective, reps, inner.

CVXOPT, like ECOS, puts the scalar part of a cone FIRST and takes
G x + s = h; Vantor's u = A x + b has each block's tail last. So the rows of
each block are rotated (tail to the front), G = -A and h = b; cones of size 1
become the linear inequalities Gl x <= hl.
"""
import os
import statistics
import sys
import time
from array import array

from cvxopt import matrix, solvers, spmatrix

solvers.options["show_progress"] = False
solvers.options["reltol"] = 1e-8
solvers.options["abstol"] = 1e-12   # the relative gap is the one that counts
solvers.options["feastol"] = 1e-8
solvers.options["maxiters"] = 200


def read_dbl(path, length):
    a = array("d")
    with open(path, "rb") as fh:
        a.fromfile(fh, length)
    if sys.byteorder != "little":
        a.byteswap()
    return a


def read_instance(d):
    meta = {}
    with open(os.path.join(d, "meta.txt")) as fh:
        for line in fh:
            k, _, v = line.strip().partition(" ")
            meta[k] = v
    n, m = int(meta["n"]), int(meta["m"])
    with open(os.path.join(d, "cones.txt")) as fh:
        cones = [int(s) for s in fh.read().split()]
    A = read_dbl(os.path.join(d, "A.bin"), m * n)   # column-major m x n
    b = read_dbl(os.path.join(d, "b.bin"), m)
    f = read_dbl(os.path.join(d, "f.bin"), n)
    return meta, n, m, cones, A, b, f


def to_cvxopt(n, m, cones, A, b, f, sparse):
    """G blocks (-rows of A, tail first) and h blocks, as CVXOPT wants."""
    starts = []
    k = 0
    for N in cones:
        starts.append(k)
        k += N

    def rows(idx):
        r = len(idx)
        if sparse:
            I, J, V = [], [], []
            for c in range(n):
                col = c * m
                for i, row in enumerate(idx):
                    v = A[col + row]
                    if v != 0.0:
                        I.append(i); J.append(c); V.append(-v)
            G = spmatrix(V, I, J, (r, n))
        else:
            G = matrix([-A[c * m + row] for c in range(n) for row in idx], (r, n))
        h = matrix([b[row] for row in idx], (r, 1))
        return G, h

    lp = [starts[j] for j, N in enumerate(cones) if N == 1]
    Gl = hl = None
    if lp:
        Gl, hl = rows(lp)
    Gq, hq = [], []
    for j, N in enumerate(cones):
        if N > 1:
            s = starts[j]
            G, h = rows([s + N - 1] + list(range(s, s + N - 1)))
            Gq.append(G); hq.append(h)
    c = matrix(list(f), (n, 1))
    return c, Gl, hl, Gq, hq


def main():
    work, out, reps = sys.argv[1], sys.argv[2], int(sys.argv[3])
    names = sys.argv[4:]
    inst_dir = os.path.join(work, "instances")
    if not names:
        names = sorted(os.listdir(inst_dir))
    for name in names:
        meta, n, m, cones, A, b, f = read_instance(os.path.join(inst_dir, name))
        c, Gl, hl, Gq, hq = to_cvxopt(n, m, cones, A, b, f, meta["sparse"] == "1")

        def solve():
            return solvers.socp(c, Gl=Gl, hl=hl, Gq=Gq or None, hq=hq or None)

        t0 = time.perf_counter(); res = solve(); t1 = time.perf_counter() - t0
        inner = max(1, int(-(-0.05 // max(t1, 1e-6))))
        times = []
        if t1 >= 1.0:   # a long solve needs no warm-up: the first one counts
            times.append(t1)
        while len(times) < reps:
            t0 = time.perf_counter()
            for _ in range(inner):
                solve()
            times.append((time.perf_counter() - t0) / inner)
        pobj = res["primal objective"]
        dobj = res["dual objective"]
        line = "cvxopt,%s,%.6e,%d,%s,%.15e,%.15e,%d,%d\n" % (
            name, statistics.median(times), res["iterations"], res["status"],
            pobj if pobj is not None else float("nan"),
            dobj if dobj is not None else float("nan"), reps, inner)
        with open(out, "a") as fh:
            fh.write(line)
        sys.stderr.write(line)


if __name__ == "__main__":
    main()
