# Prints the values of the ov.cfg keys listed in "keys" on one line, one word per key in that order:
# "@" for a key without a line or value, "?" for each blank inside a value. The first line of a key
# counts; a ";" starts the comment.
BEGIN { n = split(keys, k, " ") }

{
    sub(/\r$/, "")
    for (i = 1; i <= n; i++) {
        if (!(k[i] in v) && match($0, "^[ \t]*" k[i] "[ \t]*:=")) {
            val = substr($0, RLENGTH + 1)
            sub(/;.*/, "", val)
            gsub(/^[ \t]+|[ \t]+$/, "", val)
            gsub(/[ \t]/, "?", val)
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
