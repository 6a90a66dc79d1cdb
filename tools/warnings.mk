# Compiler flags for building the package in this repository's own runs:
# every warning on, and a warning is an error.
CXX17FLAGS = -g -O2 -Wall -Wextra -Wpedantic -Wshadow -Werror
