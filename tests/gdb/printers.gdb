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
continue
