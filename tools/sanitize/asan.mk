# Compiler flags for the package built with AddressSanitizer and
# UndefinedBehaviorSanitizer (make test-asan): warnings stay errors, and any
# undefined behaviour stops the process with a report. Without NDEBUG it is a
# debug build: main-thread-only functions check the thread they run on.
SANITIZE = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
CXX17FLAGS = -g -O2 $(SANITIZE) -UNDEBUG -Wall -Wextra -Wpedantic -Wshadow -Werror
LDFLAGS = $(SANITIZE)
