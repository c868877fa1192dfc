# The paced span of an upload's trace (gpsupload-cli --trace): from the
# first data frame (the first write after 0x6A at 115200) to the last
# reply, and the bytes that crossed the line in it, both ways (the reads
# that timed out left out). Used in the driver lab's guest and on the host.
$2 == 115200 && $3 == ">" && $4 == "6A" && !armed { armed = 1; next }
armed && !start && $3 == ">" { start = $1 }
start && ($3 == ">" || $3 == "<") && $4 !~ /^\(/ {
  bytes += NF - 3
  if ($3 == "<") { end = $1; upto = bytes }
}
END { printf "gpslab: paced from %s to %s, %d bytes\n", start, end, upto }
