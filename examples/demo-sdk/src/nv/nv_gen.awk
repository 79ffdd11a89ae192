# Turns nv_items.txt into the C table of nv.h. Any bad line stops the build with a message that the
# build front end recognises.

function fail(msg) {
    printf "NV Build Error: %s:%d: %s\n", FILENAME, FNR, msg > "/dev/stderr"
    failed = 1
    exit 1
}

/^[ \t]*(#|$)/ { next }

{
    if (NF != 3) fail("expected id, name and size, found " NF " fields")
    if ($1 !~ /^0x[0-9A-Fa-f]+$/ || length($1) > 6) fail("bad id " $1)
    if ($2 !~ /^[A-Za-z_][A-Za-z0-9_]*$/) fail("bad name " $2)
    if ($3 !~ /^[0-9]+$/ || $3 + 0 < 1 || $3 + 0 > 1024) fail("bad size " $3)
    id = tolower($1)
    if (id in seen_id) fail("duplicate id " $1 " (first at line " seen_id[id] ")")
    if ($2 in seen_name) fail("duplicate name " $2 " (first at line " seen_name[$2] ")")
    seen_id[id] = FNR
    seen_name[$2] = FNR
    ids[++count] = $1
    names[count] = $2
    sizes[count] = $3 + 0
}

END {
    if (failed) exit 1
    if (count == 0) {
        print "NV Build Error: " ARGV[1] ": no NV item" > "/dev/stderr"
        exit 1
    }
    print "/* Generated from nv_items.txt; do not edit. */"
    print "#include \"nv.h\""
    print ""
    print "const nv_item_t g_nv_items[] = {"
    for (i = 1; i <= count; i++) printf "    {%s, \"%s\", %d},\n", ids[i], names[i], sizes[i]
    print "};"
    printf "const unsigned g_nv_item_count = %d;\n", count
}
