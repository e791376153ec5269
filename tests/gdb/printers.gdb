set pagination off
set print pretty off
break ZYMGdbStop
run
up
echo @held: 
print held
echo @empty: 
print empty
echo @emptyList: 
print emptyList
echo @smallList: 
print smallList
echo @blockList: 
print blockList
echo @smallFirst: 
print smallList[1]
echo @blockNull: 
print blockList[2]
echo @blockLast: 
print blockList[3]
echo @blockSize: 
print blockList.Size()
echo @emptySize: 
print emptyList.Size()
echo @text: 
print text
echo @sizes: 
print sizes
python
# A failed print would end the script: report each error on a line of its own.
for expression in ("blockList[0]", "blockList[4]", "emptyList[1]"):
    try:
        gdb.execute("print " + expression)
    except gdb.error as error:
        print("@error %s: %s" % (expression, error))
end
delete
break ZYMGdbInSort
continue
up
echo @sorting: 
print *gSorted
delete
continue
