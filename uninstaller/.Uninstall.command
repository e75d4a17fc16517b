#!/bin/sh
# Removes the KZ Series plug-ins. Run as root by the uninstaller, with one
# empty argument and a fixed environment; what it prints is shown to the user.
status=0
for bundle in KZMS1XL KZMS1 KZ1; do
  path="/Library/Audio/Plug-Ins/Components/$bundle.component"
  if [ -e "$path" ]; then
    if rm -rf -- "$path"; then
      echo "Removed $path"
    else
      echo "Could not remove $path"
      status=1
    fi
  else
    echo "Not installed: $path"
  fi
done
exit $status
