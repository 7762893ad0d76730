# Run in place of a test program that this machine lacks: fails, naming it
# and its Debian package (scripts/packages.txt lists it).
message(FATAL_ERROR "${WHAT} was not found: install the Debian package ${PACKAGE} (scripts/install-deps.sh installs scripts/packages.txt)")
