// The BLAS bound of one iteration of Vantor's core.
//
//   blas_bound INSTANCE_DIR [X.bin Z.bin] [TRIES DGRADS]
//
// On the data of one instance (bench/common.R describes the files) and at
// the point (x, z) (the instance's x0, z0 unless given), this times, in
// isolation and in the order one iteration of the core makes them, exactly
// the BLAS and LAPACK calls of that iteration:
//   newton   dcopy + daxpy of the potential gradient; dscal clearing the
//            Newton matrix; per cone dsyrk (head rows), dsyr (tail row),
//            dgemv (w_j = A_j' g_j), dsyr (w_j w_j'); the right-hand side
//            dgemv; dposvx
//   dual     dgemv (du = A dx); dcopy; per cone daxpy, ddot, daxpy; dscal;
//            two ddot (the gap rates)
//   driver   the stopping test's ddot (b'z); the update: daxpy (x), daxpy
//            (z), dcopy (u = b), dgemv (u += A x), ddot (the gap)
//   try      one try of the plane search: dcopy, daxpy, dcopy, daxpy
//   dgrad    the ten length-L calls of one dgrad evaluation
// and prints one line of seconds per section plus the bound
//   newton + dual + driver + TRIES * try + DGRADS * dgrad
// where TRIES and DGRADS are the mean number of plane-search tries and
// dgrad calls per iteration (counted in the real run by blascount.so;
// default 1 and 2, the fewest an iteration with an accepted step makes).
// Each section is repeated until it has run for 0.3 s and at least 7 times;
// the least time is reported (the machine is shared, and the least time is
// the one that other jobs disturbed least; the core's time per iteration
// next to it is taken the same way). Non-BLAS work (cone loops, the plane search's
// arithmetic, the R layer) is deliberately absent: the bound is what the
// BLAS and LAPACK calls alone cost.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
void dcopy_(const int*, const double*, const int*, double*, const int*);
void daxpy_(const int*, const double*, const double*, const int*, double*, const int*);
double ddot_(const int*, const double*, const int*, const double*, const int*);
void dscal_(const int*, const double*, double*, const int*);
void dgemv_(const char*, const int*, const int*, const double*, const double*,
            const int*, const double*, const int*, const double*, double*,
            const int*, size_t);
void dsyr_(const char*, const int*, const double*, const double*, const int*,
           double*, const int*, size_t);
void dsyrk_(const char*, const char*, const int*, const int*, const double*,
            const double*, const int*, const double*, double*, const int*,
            size_t, size_t);
void dposvx_(const char*, const char*, const int*, const int*, double*,
             const int*, double*, const int*, char*, double*, double*,
             const int*, double*, const int*, double*, double*, double*,
             double*, int*, int*, size_t, size_t, size_t);
}

static std::vector<double> read_dbl(const std::string& path, size_t len) {
  std::vector<double> v(len);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(len * 8));
  if (!in) { std::fprintf(stderr, "short read: %s\n", path.c_str()); std::exit(2); }
  return v;
}

static double least_time(const std::function<void()>& body) {
  using clk = std::chrono::steady_clock;
  body();  // warm-up
  std::vector<double> t;
  double total = 0.0;
  while (t.size() < 7 || total < 0.3) {
    auto t0 = clk::now();
    body();
    double s = std::chrono::duration<double>(clk::now() - t0).count();
    t.push_back(s);
    total += s;
    if (t.size() > 100000) break;
  }
  return *std::min_element(t.begin(), t.end());
}

int main(int argc, char** argv) {
  if (argc < 2) { std::fprintf(stderr, "usage: blas_bound DIR [X Z] [TRIES DGRADS]\n"); return 2; }
  std::string dir = argv[1];
  int n = 0, m = 0, L = 0;
  {
    std::ifstream meta(dir + "/meta.txt");
    std::string k, v;
    while (meta >> k >> v) {
      if (k == "n") n = std::stoi(v);
      if (k == "m") m = std::stoi(v);
      if (k == "L") L = std::stoi(v);
    }
  }
  std::vector<int> cones;
  {
    std::ifstream c(dir + "/cones.txt");
    int s;
    while (c >> s) cones.push_back(s);
  }
  if (static_cast<int>(cones.size()) != L) { std::fprintf(stderr, "bad cones\n"); return 2; }
  std::vector<double> A = read_dbl(dir + "/A.bin", static_cast<size_t>(m) * n);
  std::vector<double> b = read_dbl(dir + "/b.bin", m);
  std::vector<double> x, z;
  int argi = 2;
  if (argc >= 4 && std::string(argv[2]).find(".bin") != std::string::npos) {
    x = read_dbl(argv[2], n);
    z = read_dbl(argv[3], m);
    argi = 4;
  } else {
    x = read_dbl(dir + "/x0.bin", n);
    z = read_dbl(dir + "/z0.bin", m);
  }
  double tries = argc > argi ? std::atof(argv[argi]) : 1.0;
  double dgrads = argc > argi + 1 ? std::atof(argv[argi + 1]) : 2.0;

  const int one = 1;
  const double d_one = 1.0, d_mone = -1.0, d_zero = 0.0;
  const double rho = 2.0 * L + 2.0 * std::sqrt(2.0 * L);
  const int nn = n * n;

  // u = A x + b, gap, cone factors and barrier gradient (setup, not timed)
  std::vector<double> u(b);
  dgemv_("N", &m, &n, &d_one, A.data(), &m, x.data(), &one, &d_one, u.data(), &one, 1);
  double gap = ddot_(&m, u.data(), &one, z.data(), &one);
  std::vector<double> fac(L), g(m);
  std::vector<int> start(L);
  for (int j = 0, k = 0; j < L; k += cones[j], ++j) {
    start[j] = k;
    int t = k + cones[j] - 1;
    double h = 0.0;
    for (int i = k; i < t; ++i) h -= u[i] * u[i];
    fac[j] = 2.0 / (u[t] * u[t] + h);
    for (int i = k; i < t; ++i) g[i] = fac[j] * u[i];
    g[t] = -fac[j] * u[t];
  }
  std::vector<double> pg(m), H(nn), AF(nn), rhs(n), dx(n), du(m), dz(m),
      work(10 * n), tu(m), tz(m), xs(x), zs(z);
  std::vector<int> iwork(n);
  std::vector<double> per(6 * L + 4 * L, 1.0);  // the per-cone arrays of dgrad
  double rg = rho / gap;
  int info = 0;

  auto newton = [&]() {
    dcopy_(&m, g.data(), &one, pg.data(), &one);
    daxpy_(&m, &rg, z.data(), &one, pg.data(), &one);
    dscal_(&nn, &d_zero, H.data(), &one);
    for (int j = 0; j < L; ++j) {
      int k = start[j], N = cones[j], t = k + N - 1;
      double mf = -fac[j];
      if (N >= 2) {
        int kh = N - 1;
        dsyrk_("U", "T", &n, &kh, &fac[j], A.data() + k, &m, &d_one, H.data(), &n, 1, 1);
      }
      dsyr_("U", &n, &mf, A.data() + t, &m, H.data(), &n, 1);
      dgemv_("T", &N, &n, &d_one, A.data() + k, &m, g.data() + k, &one, &d_zero,
             rhs.data(), &one, 1);
      dsyr_("U", &n, &d_one, rhs.data(), &one, H.data(), &n, 1);
    }
    dgemv_("T", &m, &n, &d_mone, A.data(), &m, pg.data(), &one, &d_zero, rhs.data(), &one, 1);
    char equed = 'N';
    double s = 0.0, rcond = 0.0, ferr = 0.0, berr = 0.0;
    const int nrhs = 1;
    dposvx_("N", "U", &n, &nrhs, H.data(), &n, AF.data(), &n, &equed, &s, rhs.data(), &n,
            dx.data(), &n, &rcond, &ferr, &berr, work.data(), iwork.data(), &info, 1, 1, 1);
  };
  newton();
  if (info != 0) std::fprintf(stderr, "note: dposvx info %d at this point\n", info);

  auto dual = [&]() {
    dgemv_("N", &m, &n, &d_one, A.data(), &m, dx.data(), &one, &d_zero, du.data(), &one, 1);
    dcopy_(&m, pg.data(), &one, dz.data(), &one);
    for (int j = 0; j < L; ++j) {
      int k = start[j], N = cones[j], kh = N - 1;
      daxpy_(&kh, &fac[j], du.data() + k, &one, dz.data() + k, &one);
      double s = ddot_(&N, g.data() + k, &one, du.data() + k, &one);
      daxpy_(&N, &s, g.data() + k, &one, dz.data() + k, &one);
    }
    dscal_(&m, &d_mone, dz.data(), &one);
    volatile double c1 = ddot_(&m, du.data(), &one, z.data(), &one);
    volatile double c2 = ddot_(&m, u.data(), &one, dz.data(), &one);
    (void)c1; (void)c2;
  };
  dual();

  // the update works on copies, with step lengths too small to move them
  // (zero would let a BLAS skip the call)
  const double tiny = 1e-300;
  std::vector<double> us(m);
  auto driver = [&]() {
    volatile double bz = ddot_(&m, b.data(), &one, zs.data(), &one);
    (void)bz;
    daxpy_(&n, &tiny, dx.data(), &one, xs.data(), &one);
    daxpy_(&m, &tiny, dz.data(), &one, zs.data(), &one);
    dcopy_(&m, b.data(), &one, us.data(), &one);
    dgemv_("N", &m, &n, &d_one, A.data(), &m, xs.data(), &one, &d_one, us.data(), &one, 1);
    volatile double gp = ddot_(&m, us.data(), &one, zs.data(), &one);
    (void)gp;
  };

  const double p = 0.5, q = 0.5;
  auto one_try = [&]() {
    dcopy_(&m, u.data(), &one, tu.data(), &one);
    daxpy_(&m, &p, du.data(), &one, tu.data(), &one);
    dcopy_(&m, z.data(), &one, tz.data(), &one);
    daxpy_(&m, &q, dz.data(), &one, tz.data(), &one);
  };

  double* c = per.data();  // 6 coefficient arrays, then 4 outputs, L each
  auto dgrad = [&]() {
    double p2 = p + p, pp = p * p, q2 = q + q, qq = q * q;
    double *sd = c, *sc = c + L, *ssd = c + 2 * L, *zd = c + 3 * L, *zc = c + 4 * L,
           *zsd = c + 5 * L, *ss = c + 6 * L, *sda = c + 7 * L, *zs_ = c + 8 * L,
           *zda = c + 9 * L;
    dcopy_(&L, sc, &one, ss, &one);
    daxpy_(&L, &p, ssd, &one, ss, &one);
    dcopy_(&L, sd, &one, sda, &one);
    daxpy_(&L, &p2, sc, &one, sda, &one);
    daxpy_(&L, &pp, ssd, &one, sda, &one);
    dcopy_(&L, zc, &one, zs_, &one);
    daxpy_(&L, &q, zsd, &one, zs_, &one);
    dcopy_(&L, zd, &one, zda, &one);
    daxpy_(&L, &q2, zc, &one, zda, &one);
    daxpy_(&L, &qq, zsd, &one, zda, &one);
  };

  double t_newton = least_time(newton);
  double t_dual = least_time(dual);
  double t_driver = least_time(driver);
  double t_try = least_time(one_try);
  double t_dgrad = least_time(dgrad);
  double bound = t_newton + t_dual + t_driver + tries * t_try + dgrads * t_dgrad;
  std::printf("newton %.6e dual %.6e driver %.6e try %.6e dgrad %.6e tries %.3f dgrads %.3f bound %.6e\n",
              t_newton, t_dual, t_driver, t_try, t_dgrad, tries, dgrads, bound);
  return 0;
}
