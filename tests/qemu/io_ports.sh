#!/usr/bin/env bash
# io_ports.sh TRACE... - the I/O port accesses in a trace that guest.sh recorded with
# --trace 'memory_region_ops_*', one a line in order: read|write ADDRESS VALUE DEVICE
#   write 0x3fb 0x80 serial     read 0x2ed 0xff io (no device there)     read 0x21 0xb8 pic
# Memory-mapped accesses (addresses above 0xffff) are left out.
awk '
  /memory_region_ops_(read|write)/ {
    kind = ($0 ~ /ops_read/) ? "read" : "write"
    address = ""; value = ""; name = ""
    for (i = 1; i <= NF; i++) {
      if ($i == "addr") address = $(i + 1)
      if ($i == "value") value = $(i + 1)
      if ($i == "name") name = $(i + 1)
    }
    gsub(/\047/, "", name)
    sub(/^0x0*/, "", address)
    if (address == "") address = "0"
    if (length(address) > 4) next
    sub(/^0x/, "", value)
    value = substr(value, length(value) > 1 ? length(value) - 1 : 1)
    if (length(value) == 1) value = "0" value
    printf "%s 0x%s 0x%s %s\n", kind, tolower(address), tolower(value), name
  }' "$@"
