# The Wine environment of the Windows tests, sourced with the build folder in $build.
# A 32-bit prefix of the build's own; a locale whose ANSI code page is Windows-1252; no debug output,
# no display, and no offer to install the .NET and HTML engines when the prefix is made.
export WINEPREFIX="$build/wineprefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
unset DISPLAY WAYLAND_DISPLAY
common_files="$WINEPREFIX/drive_c/Program Files/Common Files"
