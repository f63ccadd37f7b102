# Deterministic data for bench/import-vs-copy.sh: `txns` orders of `k` item lines each.
#   awk -v txns=N -v k=K -v dir=OUT -f import-vs-copy-gen.awk
# Writes OUT/orders.csv (the import file with its header line), and the pre-split files with
# precomputed ids of the COPY floor: OUT/dorder.copy and OUT/dorderdt.copy (tab-separated).
BEGIN {
  if (txns <= 0 || k <= 0 || dir == "") { print "usage: -v txns=N -v k=K -v dir=OUT" > "/dev/stderr"; exit 2 }
  csv = dir "/orders.csv"; hdr = dir "/dorder.copy"; det = dir "/dorderdt.copy"
  print "ordno,custname,orddate,item,qty,rate" > csv
  line = 0
  for (t = 1; t <= txns; t++) {
    ordno = sprintf("SO-%08d", t)
    cust = sprintf("Customer %d", (t * 7919) % 5003)
    day = 1 + (t % 28); month = 1 + (int(t / 28) % 12)
    date = sprintf("%02d/%02d/2026", day, month)
    iso = sprintf("2026-%02d-%02d", month, day)
    print t "\t" ordno "\t" cust "\t" iso > hdr
    for (r = 1; r <= k; r++) {
      line++
      item = sprintf("item%05d", (line * 31) % 20011)
      qty = 1 + (line % 50)
      cents = 100 + (line * 37) % 9900
      rate = sprintf("%d.%02d", int(cents / 100), cents % 100)
      amount = sprintf("%d.%02d", int(qty * cents / 100), (qty * cents) % 100)
      print ordno "," cust "," date "," item "," qty "," rate > csv
      print line "\t" t "\t" r "\t" item "\t" qty "\t" rate "\t" amount > det
    }
  }
}
