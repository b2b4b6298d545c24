# The peers' row order (peer_layout()) and the wrappers peer_ecos(),
# peer_clarabel() and peer_scs() are shared with the tests: they live in
# tests/testthat/helper-peers.R, which bench/run.sh copies beside the scripts
# it runs.  Run from the tree itself, the file is read from tests/testthat.
local({
  dir <- if (exists("here")) here else "."
  path <- file.path(dir, "helper-peers.R")
  if (!file.exists(path)) path <- file.path(dir, "..", "tests", "testthat", "helper-peers.R")
  sys.source(path, envir = globalenv())
})
