#pragma once
// The four TLS credentials of the service link, installation settings in DER: the CA
// certificate, the client certificate with its private key, and the exact subject name the
// server's certificate must carry. Each is decoded on first use and kept until
// FreeTlsCredentials; a getter answers null when its setting is missing or does not decode.
#include <openssl/ssl.h>

X509* GetCaCertificate();
X509* GetClientCertificate();
EVP_PKEY* GetClientKey();
X509_NAME* GetServerSubjectName();
void FreeTlsCredentials();
