library(testthat)
library(ROI.plugin.vantor)

test_check("ROI.plugin.vantor")
