# Compiler flags for the package built with AddressSanitizer and
# UndefinedBehaviorSanitizer (make test-asan): warnings stay errors, and any
# undefined behaviour stops the process with a report.
SANITIZE = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
CXX17FLAGS = -g -O2 $(SANITIZE) -Wall -Wextra -Wpedantic -Wshadow -Werror
LDFLAGS = $(SANITIZE)
