import hashlib,base64,sys
salt=b'0123456789abcdef'
h=hashlib.sha512(salt+sys.argv[1].encode('utf-16-le')).digest()
for i in range(int(sys.argv[2])): h=hashlib.sha512(h+i.to_bytes(4,'little')).digest()
print(base64.b64encode(h).decode())
