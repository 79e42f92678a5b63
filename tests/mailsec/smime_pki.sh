#!/usr/bin/env bash
# Makes the certificate authorities and users that the S/MIME tests sign and encrypt with, in
# the folder given: a trusted CA; alice, bob and carol under it; dave with an expired and erin
# with a not-yet-valid certificate; mallory under a CA nobody trusts; selfie self-signed.
# Each user has <name>.key, <name>.pem, <name>.p12 and <name>-legacy.p12 (pass phrase "secret").
set -euo pipefail
cd "$1"
cat > ext.cnf <<'X'
[req]
distinguished_name = dn
[dn]
[v3user]
basicConstraints = CA:FALSE
keyUsage = digitalSignature, keyEncipherment
extendedKeyUsage = emailProtection
subjectAltName = email:copy
[v3ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
X
cat > ca.cnf <<'X'
[ca]
default_ca = here
[here]
dir = .
database = index.txt
new_certs_dir = .
certificate = ca.pem
private_key = ca.key
serial = serial
default_md = sha256
policy = any
unique_subject = no
email_in_dn = yes
[any]
commonName = supplied
emailAddress = optional
organizationName = optional
X
: > index.txt
echo 1000 > serial
mkca() { # name subject
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -keyout "$1.key" -out "$1.pem" \
        -subj "$2" -extensions v3ca -config ext.cnf 2>/dev/null
}
mkca ca "/O=Sirkanto Teszt/CN=Teszt CA"
mkca rogue "/O=Rogue/CN=Rogue CA"
mkuser() { # name ca start end
    openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" \
        -subj "/CN=${1^} Teszt/emailAddress=$1@example.test" -config ext.cnf 2>/dev/null
    openssl ca -batch -config ca.cnf -cert "$2.pem" -keyfile "$2.key" -in "$1.csr" -out "$1.pem" -notext \
        -startdate "$3" -enddate "$4" -extfile ext.cnf -extensions v3user 2>/dev/null
    openssl pkcs12 -export -in "$1.pem" -inkey "$1.key" -certfile "$2.pem" -passout pass:secret \
        -out "$1.p12"
    # The older form, for gpgsm, which reads no other.
    openssl pkcs12 -export -legacy -in "$1.pem" -inkey "$1.key" -certfile "$2.pem" -passout pass:secret \
        -out "$1-legacy.p12"
}
mkuser alice ca 20240101000000Z 20450101000000Z
mkuser bob ca 20240101000000Z 20450101000000Z
mkuser carol ca 20240101000000Z 20450101000000Z
mkuser dave ca 20200101000000Z 20210101000000Z
mkuser erin ca 20400101000000Z 20450101000000Z
mkuser mallory rogue 20240101000000Z 20450101000000Z
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -keyout selfie.key -out selfie.pem \
    -subj "/CN=Selfie Teszt/emailAddress=selfie@example.test" -config ext.cnf 2>/dev/null
