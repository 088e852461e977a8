# The README's commands. Each installs what it needs (Debian packages), configures and builds.
ARGS ?= --scan --demo
B := $(CURDIR)/build
CONFIGURE = cmake -S . -G Ninja -Wno-dev

.PHONY: build run test bench release clean deps-run deps-build deps-test deps-release

build: deps-build native win64

# With a display and no ARGS of the caller's: the tray application in a Wine desktop with a taskbar.
run: deps-run win64
	@if [ -n "$$DISPLAY" ] && [ "$(origin ARGS)" = file ]; then tools/run-desktop; \
	else $(B)/win64/wine-run $(B)/win64/Bexo.exe $(ARGS); fi

test: deps-test
	@tools/test-all

# Bexo.exe built with the release key's public key, signed with that key: dist/ (tools/release).
release: deps-release
	@tools/release

bench: deps-test
	@bench/run-all

# Phony targets never match a pattern rule, so each list is named here.
deps-run deps-build deps-test deps-release:
	@tools/install-deps $(@:deps-%=%)

.PHONY: native win64
native:
	@$(CONFIGURE) -B $(B)/native -DBEXO_WIN64_DIR=$(B)/win64 >/dev/null
	@cmake --build $(B)/native --target bexo bexo-replay

win64:
	@$(CONFIGURE) -B $(B)/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
	@cmake --build $(B)/win64 --target Bexo

clean:
	rm -rf $(B)
