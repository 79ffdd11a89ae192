# Prints the values of the ov.cfg keys listed in "keys" on one line, one word per key in that order:
# "@" for a key without a line or value, "?" for each blank inside a value. A key's line is the one
# the build front end reads and writes: the first line, not a "#" comment, whose name before its first
# ":=", trimmed, after one optional "export" or "override" word, is exactly the key; a ";" starts the
# comment. Blanks are the ones the front end trims: ASCII white space and, in a GBK file, the
# ideographic space; in a UTF-8 file (one that begins with a byte-order mark), every Unicode blank.
BEGIN {
    n = split(keys, k, " ")
    ascii = "[\t\v\f\r ]"
    blank = "(" ascii "|\241\241)"
}

NR == 1 && substr($0, 1, 3) == "\357\273\277" {
    $0 = substr($0, 4)
    blank = "(" ascii "|\302[\205\240]|\341\232\200|\342\200[\200-\212\250\251\257]|\342\201\237|\343\200\200)"
}

{
    sub(/\r$/, "")
    for (i = 1; i <= n; i++) {
        if (!(k[i] in v) && match($0, "^" blank "*((export|override)" blank "+)?" k[i] blank "*:=")) {
            val = substr($0, RSTART + RLENGTH)
            sub(/;.*/, "", val)
            sub("^" blank "+", "", val)
            sub(blank "+$", "", val)
            gsub(ascii, "?", val)
            v[k[i]] = val
        }
    }
}

END {
    for (i = 1; i <= n; i++) {
        printf "%s%s", (i > 1 ? " " : ""), ((k[i] in v) && v[k[i]] != "" ? v[k[i]] : "@")
    }
    print ""
}
