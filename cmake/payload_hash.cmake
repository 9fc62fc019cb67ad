# Writes the SHA-256 of IN (64 lower-case hex digits) into OUT: the installer checks its payload
# against it before anything of the product changes.
file(SHA256 ${IN} hash)
file(WRITE ${OUT} ${hash})
