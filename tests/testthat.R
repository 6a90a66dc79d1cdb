library(testthat)
library(tessel)

test_check("tessel")
