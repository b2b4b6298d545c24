library(testthat)
library(Vantor)

test_check("Vantor")
